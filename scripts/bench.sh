#!/usr/bin/env bash
# The benchmarks: configures the `release` preset, builds the benchmark
# executable and runs it. Results go to stdout, and as JSON to
# build/release/bench.json. Takes a few minutes.
#
#   scripts/bench.sh                                  # everything
#   scripts/bench.sh --benchmark_filter=FullRefresh   # extra arguments go to the binary
#   BENCH_MIN_TIME=0.5 scripts/bench.sh               # longer runs, steadier numbers
#
# Run as root, it first installs missing Debian packages with apt-get: the
# build's own (see ensure-deps.sh) and libboost-graph-dev, which adds the
# Boost.Graph baseline. The baseline is optional: when Boost.Graph cannot be
# installed, the other benchmarks still build and run.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh

optional_packages=(libboost-graph-dev)

package_installed() {
    dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

ensure_bench_packages() {
    if ! command -v dpkg >/dev/null 2>&1; then
        echo "dpkg not found: not checking for packages" >&2
        return 0
    fi
    local required=() optional=() package
    for package in "${depgraph_required_packages[@]}"; do
        package_installed "$package" || required+=("$package")
    done
    for package in "${optional_packages[@]}"; do
        package_installed "$package" || optional+=("$package")
    done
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
            echo "could not install ${optional[*]}: the Boost.Graph baseline is left out" >&2
    fi
}

ensure_bench_packages
jobs=$(depgraph_jobs)
min_time=${BENCH_MIN_TIME:-0.1}

echo "=== preset release: configure"
cmake --preset release
echo "=== preset release: build depgraph_benchmarks"
cmake --build --preset release --target depgraph_benchmarks --parallel "$jobs"

echo "=== benchmarks ($(date -u +%Y-%m-%dT%H:%M:%SZ), nproc $(nproc), min time ${min_time}s)"
./build/release/bench/depgraph_benchmarks \
    --benchmark_min_time="$min_time" \
    --benchmark_out=build/release/bench.json \
    --benchmark_out_format=json \
    "$@"
echo "=== JSON results: build/release/bench.json"

# A run whose result check failed (the library did not do the work the
# benchmark expects) carries the counter check_failed.
if grep -q '"check_failed"' build/release/bench.json; then
    echo "a benchmark's result check failed: see the messages above and check_failed in the JSON" >&2
    exit 1
fi
