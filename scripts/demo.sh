#!/usr/bin/env bash
# Try it: builds the `release` preset's example host and the depgraph-dot
# tool, runs the example and draws what it left behind.
#
# The example builds a small pretend project (source files, object files,
# binaries), makes one step fail, edits and removes files, and prints what the
# dependency manager found after each refresh, with the error texts and what
# each waiting node waits for; then it shows cycle detection.
# Its graph dump (ZEB_DEPMGR_DAG_DUMPFILE) and the manager's state picture
# (DependencyManager::writeDot) go to build/release/demo/; Graphviz's dot
# draws both as SVG there. Without dot the demo says so and prints the DOT.
# Last, a host whose updates take 4 ms each runs once with the serial pass
# and once with an update thread per core (setUpdateThreads), and prints both
# wall times.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh

depgraph_ensure_packages
jobs=$(depgraph_jobs)

cmake --preset release >/dev/null
cmake --build --preset release --target depgraph_basic_host depgraph_parallel_host depgraph-dot --parallel "$jobs" >/dev/null

out=build/release/demo
mkdir -p "$out"
# The dump file only grows: start it afresh, so it holds this run's records.
rm -f "$out/graph-dump.txt" "$out/state.dot"
ZEB_DEPMGR_DAG_DUMPFILE="$out/graph-dump.txt" ./build/release/examples/basic_host "$out/state.dot"

echo
echo "== pictures"
./build/release/tools/depgraph-dot "$out/graph-dump.txt" >"$out/graph.dot"
dot_files=("$out/graph.dot")
[[ -s $out/state.dot ]] && dot_files+=("$out/state.dot")
if command -v dot >/dev/null 2>&1; then
    for file in "${dot_files[@]}"; do
        dot -Tsvg "$file" -o "${file%.dot}.svg"
        echo "drawn: ${file%.dot}.svg (from $file)"
    done
    echo "graph.svg is the last graph dump record; state.svg the manager's nodes, coloured by state."
else
    echo "Graphviz's dot is not installed, so no pictures were drawn (Debian: apt-get install graphviz)."
    for file in "${dot_files[@]}"; do
        echo
        echo "== $file"
        cat "$file"
    done
fi

echo
echo "== update threads: slow updates with the serial pass and with one thread per core"
./build/release/examples/parallel_host
