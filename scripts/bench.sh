#!/usr/bin/env bash
# The benchmarks. By default: the library against baseline-hash, a minimal
# hand-written host of the same job (bench/compare/), printed as one table:
# per scenario and size, each contender's median time, their ratio, and the
# peak bytes per node of each; then the change cases, a table per kind: on
# the library alone I1 (one leaf-side change, incremental against full
# refresh) and C1 (the change cutoff down a chain), and H1-H6 (single
# changes in incremental mode against a hand-written incremental host);
# then the parallel cases: P1-P3 (one update pass over a random DAG, the
# library against oneTBB's flow_graph with the same threads: busy updates
# against the pass's lower bound, empty updates per node, the scaling over
# threads). About two minutes; --large adds the 10^6-node cases of S1, S4,
# S6, I1 and H1-H3 and the cost of destroying a manager (a few minutes more).
#
# Case ids for --only: S1-S6 (full refresh against baseline-hash), I1 (one
# change, full against incremental refresh), C1 (the change cutoff down a
# chain), H1-H6 (single changes against hand-written incremental), P1 (10^4
# nodes, updates busy 100 us, 8 threads, against the lower bound), P2 (10^5
# nodes, empty updates, 1 and 8 threads, per node against tbb flow_graph),
# P3 (the DAG of P1 on 1, 2, 4, 8 and all cores).
#
#   scripts/bench.sh                     # the comparison table, then I1, C1, H1-H6, P1-P3
#   scripts/bench.sh --large             # with the 10^6-node cases
#   scripts/bench.sh --reps 9 --only S1  # other options go to depgraph_compare
#   scripts/bench.sh --only I1,C1        # the change cases alone
#   scripts/bench.sh --only P1,P2,P3     # the parallel cases alone, about 25 s
#   scripts/bench.sh --help              # this text, without building anything
#   scripts/bench.sh --suite [ARGS]      # the Google Benchmark programs instead
#                                        # (ARGS go to them, e.g.
#                                        # --benchmark_filter=FullRefresh)
#
# It builds in the `release` preset's folder (build/release), or, while
# another process is working in that folder, in build/bench-release with the
# same build type; BENCH_BUILD_DIR names a folder to use instead. The table
# also goes to <build folder>/compare.md; the suite's JSON to
# <build folder>/bench.json. CMAKE_BUILD_PARALLEL_LEVEL sets the build's
# parallel jobs (default: the number of cores, at most 6). BENCH_MIN_TIME sets the suite's
# --benchmark_min_time (default 0.1).
#
# Exits non-zero when a benchmark's result check failed.
#
# Run as root, it first installs missing Debian packages with apt-get (after
# an apt-get update): the build's own and the benchmarks' optional ones (see
# ensure-deps.sh: libtbb-dev, which adds the flow_graph contender) and, for
# --suite, libboost-graph-dev, which adds the Boost.Graph baseline there.
# Those are optional: when one cannot be installed, the rest still builds
# and runs without what needs it, and says so.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    # The comment block above, without its marks.
    sed -n '2,/^set -euo pipefail/{/^#/{s/^# \{0,1\}//;p}}' "${BASH_SOURCE[0]}"
    exit 0
fi
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh

suite=false
if [[ ${1:-} == --suite ]]; then
    suite=true
    shift
fi

ensure_bench_packages() {
    if ! command -v dpkg >/dev/null 2>&1; then
        echo "dpkg not found: not checking for packages" >&2
        return 0
    fi
    local required=() optional=() package
    for package in "${depgraph_required_packages[@]}"; do
        depgraph_package_installed "$package" || required+=("$package")
    done
    if $suite; then
        depgraph_package_installed libboost-graph-dev || optional+=(libboost-graph-dev)
    else
        for package in "${depgraph_bench_packages[@]}"; do
            depgraph_package_installed "$package" || optional+=("$package")
        done
    fi
    if [[ ${#required[@]} -eq 0 && ${#optional[@]} -eq 0 ]]; then
        return 0
    fi
    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages (not root, so not installing): ${required[*]} ${optional[*]}" >&2
        echo "install them with: sudo apt-get install ${required[*]} ${optional[*]}" >&2
        return 0
    fi

    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    if [[ ${#required[@]} -gt 0 ]]; then
        echo "installing missing packages: ${required[*]}"
        apt-get install -y --no-install-recommends "${required[@]}"
    fi
    if [[ ${#optional[@]} -gt 0 ]]; then
        echo "installing optional packages: ${optional[*]}"
        apt-get install -y --no-install-recommends "${optional[@]}" ||
            echo "could not install ${optional[*]}: the bench builds without them" \
                "(no Boost.Graph baseline, no tbb flow_graph contender)" >&2
    fi
}

# True when a process other than this script has its working folder in $1:
# make, cmake or ctest run by someone else in that build folder.
folder_in_use() {
    local folder proc cwd
    folder=$(realpath -m "$1")
    for proc in /proc/[0-9]*; do
        [[ ${proc#/proc/} == "$$" ]] && continue
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        if [[ $cwd == "$folder" || $cwd == "$folder"/* ]]; then
            return 0
        fi
    done
    return 1
}

ensure_bench_packages
jobs=$(depgraph_jobs)
if [[ -z ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]]; then
    jobs=$((jobs < 6 ? jobs : 6))
fi
targets=(depgraph_compare)
$suite && targets=(depgraph_benchmarks)

mkdir -p build
if [[ -n ${BENCH_BUILD_DIR:-} ]]; then
    build_dir=$BENCH_BUILD_DIR
else
    # One bench.sh at a time uses the preset's folder; a second one, or one
    # that finds a build running there, takes a folder of its own.
    exec 9>build/.bench-release.lock
    if flock -n 9 && ! folder_in_use build/release; then
        build_dir=build/release
    else
        build_dir=build/bench-release
        echo "build/release is busy: building in $build_dir instead"
    fi
fi

if [[ $build_dir == build/release ]]; then
    echo "=== preset release: configure"
    cmake --preset release
    echo "=== preset release: build ${targets[*]}"
    cmake --build --preset release --target "${targets[@]}" --parallel "$jobs"
else
    echo "=== $build_dir (Release): configure"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDEPGRAPH_BUILD_BENCHMARKS=ON \
        -DDEPGRAPH_BUILD_TESTS=OFF -DDEPGRAPH_BUILD_EXAMPLES=OFF -DDEPGRAPH_BUILD_TOOLS=OFF
    echo "=== $build_dir: build ${targets[*]}"
    cmake --build "$build_dir" --target "${targets[@]}" --parallel "$jobs"
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
    if ! git diff --quiet HEAD -- depgraph 2>/dev/null; then
        commit="$commit, with uncommitted changes under depgraph/"
    fi
else
    # A copy of the tree (git archive, a tarball): no commit to name.
    commit="an unknown commit (not a git checkout)"
fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo 2>/dev/null || true)
echo "=== $(date -u +%Y-%m-%dT%H:%M:%SZ); library at $commit; ${cpu:-unknown CPU}," \
    "nproc $(nproc), load average $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)"

if $suite; then
    min_time=${BENCH_MIN_TIME:-0.1}
    echo "=== Google Benchmark programs (min time ${min_time}s)"
    "$build_dir/bench/depgraph_benchmarks" \
        --benchmark_min_time="$min_time" \
        --benchmark_out="$build_dir/bench.json" \
        --benchmark_out_format=json \
        "$@"
    echo "=== JSON results: $build_dir/bench.json"
    # A run whose result check failed (the library did not do the work the
    # benchmark expects) carries the counter check_failed.
    if grep -q '"check_failed"' "$build_dir/bench.json"; then
        echo "a benchmark's result check failed: see the messages above and check_failed in the JSON" >&2
        exit 1
    fi
    exit 0
fi

echo "=== depgraph against baseline-hash: depgraph_compare $*"
status=0
"$build_dir/bench/depgraph_compare" "$@" | tee "$build_dir/compare.md" || status=$?
echo "=== table: $build_dir/compare.md"
if [[ $status -ne 0 ]]; then
    echo "depgraph_compare failed (status $status): see the messages above" >&2
fi
exit "$status"
