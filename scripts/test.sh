#!/usr/bin/env bash
# The whole test suite: configures, builds and tests the `dev` preset, then
# the `asan` preset (address and undefined-behaviour sanitizers), then the
# threaded tests (suites named Parallel*) under the `tsan` preset, stopping
# at the first failure. The last lines printed are ctest's summary of the
# tsan run. Build folders under build/ are reused by later runs.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh

depgraph_ensure_packages
jobs=$(depgraph_jobs)

for preset in dev asan; do
    echo "=== preset $preset: configure"
    cmake --preset "$preset"
    echo "=== preset $preset: build"
    cmake --build --preset "$preset" --parallel "$jobs"
    echo "=== preset $preset: test"
    ctest --preset "$preset" --parallel "$jobs"
done

# The threaded tests (suites named Parallel*) under the thread sanitizer:
# only their two programs are built.
echo "=== preset tsan: configure"
cmake --preset tsan
echo "=== preset tsan: build the test programs"
cmake --build --preset tsan --parallel "$jobs" --target depgraph_public_tests depgraph_internal_tests
echo "=== preset tsan: the threaded tests"
ctest --preset tsan-parallel --parallel "$jobs"
