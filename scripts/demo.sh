#!/usr/bin/env bash
# Try it: builds the `release` preset's example host and runs it. The example
# builds a small pretend project (source files, object files, binaries), makes
# one step fail, edits and removes files, and prints what the dependency
# manager found after each refresh; then it shows cycle detection.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/ensure-deps.sh
source scripts/ensure-deps.sh

depgraph_ensure_packages
jobs=$(depgraph_jobs)

cmake --preset release >/dev/null
cmake --build --preset release --target depgraph_basic_host --parallel "$jobs" >/dev/null
exec ./build/release/examples/basic_host
