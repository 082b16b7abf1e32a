#!/usr/bin/env bash
# Compares what hosts observe of two builds of the library.
#
#   scripts/trace-compare.sh <other source tree> [first seed] [count]
#
# Builds the library of this tree and of the other one (Release, libraries
# only, in build/trace-this and build/trace-other), compiles this tree's
# tools/trace/depgraph-trace.cpp against each, runs the same seeds (default
# 1 to 5000) through both with a malloc that never reuses an address, and
# compares the two outputs line by line. Prints the number of scenarios and
# lines compared; exits non-zero on the first difference.
# CMAKE_BUILD_PARALLEL_LEVEL sets the builds' parallel jobs (default: the
# number of cores, at most 6).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh
this=$PWD
other=$(cd "$1" && pwd)
first=${2:-1}
count=${3:-5000}
jobs=$(depgraph_jobs)
if [[ -z ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]]; then
    jobs=$((jobs > 6 ? 6 : jobs))
fi
out="$this/build/trace-compare"
mkdir -p "$out"

build_library() {  # <source> <build dir>
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DDEPGRAPH_BUILD_TESTS=OFF \
        -DDEPGRAPH_BUILD_BENCHMARKS=OFF -DDEPGRAPH_BUILD_EXAMPLES=OFF \
        -DDEPGRAPH_BUILD_TOOLS=OFF >/dev/null
    cmake --build "$2" --parallel "$jobs" --target depgraph >/dev/null
}

build_trace() {  # <source> <build dir> <program>
    "${CXX:-g++}" -std=c++20 -O2 -I"$1" -I"$2/include" "$this/tools/trace/depgraph-trace.cpp" \
        -o "$3" -L"$2" -ldepgraph -ldepgraph_contracts -Wl,-rpath,"$2"
}

build_library "$this" "$this/build/trace-this"
build_library "$other" "$this/build/trace-other"
build_trace "$this" "$this/build/trace-this" "$out/trace-this"
build_trace "$other" "$this/build/trace-other" "$out/trace-other"
"${CC:-gcc}" -O2 -shared -fPIC -o "$out/no-reuse-malloc.so" "$this/tools/trace/no-reuse-malloc.c"

for side in this other; do
    LD_PRELOAD="$out/no-reuse-malloc.so" "$out/trace-$side" "$first" "$count" \
        "$out/dump-$side" >"$out/trace-$side.txt"
done

lines=$(wc -l <"$out/trace-this.txt")
if cmp -s "$out/trace-this.txt" "$out/trace-other.txt"; then
    echo "identical: $count scenarios (seeds $first..$((first + count - 1))), $lines lines"
else
    echo "DIFFERENT: $count scenarios; first differences:"
    # Written whole first: piped into head, diff could be stopped by SIGPIPE.
    diff "$out/trace-other.txt" "$out/trace-this.txt" >"$out/trace.diff" || true
    head -n 20 "$out/trace.diff"
    exit 1
fi
