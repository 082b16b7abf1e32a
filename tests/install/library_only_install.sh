#!/usr/bin/env bash
# The README's library-only install, line for line: configure the libraries
# alone (tests, benchmarks, examples, tools and the docs target off), build
# them and install them into /opt/depgraph.
#
#   library_only_install.sh <folder>
#
# Run by the test install_library_only (see CMakeLists.txt beside this file)
# in a folder that holds `depgraph`, a link to the sources; the test sets
# DESTDIR, so the install lands under that folder, and CXX, CXXFLAGS and
# LDFLAGS, which give the build its compiler and flags.
set -euo pipefail
cd "$1"

cmake -S depgraph -B depgraph-build -DCMAKE_BUILD_TYPE=Release \
    -DDEPGRAPH_BUILD_TESTS=OFF -DDEPGRAPH_BUILD_BENCHMARKS=OFF \
    -DDEPGRAPH_BUILD_EXAMPLES=OFF -DDEPGRAPH_BUILD_TOOLS=OFF -DDEPGRAPH_BUILD_DOCS=OFF
cmake --build depgraph-build --parallel 4
cmake --install depgraph-build --prefix /opt/depgraph
