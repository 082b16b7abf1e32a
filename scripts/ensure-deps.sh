# Sourced by test.sh, demo.sh, bench.sh and trace-compare.sh: makes sure the
# build's Debian packages are installed, names the benchmarks' optional ones,
# and gives the number of jobs to run.
# As root, missing packages are installed with apt-get (after an
# `apt-get update`); otherwise they are named and the build goes ahead, so a
# machine that provides the tools some other way still works.

depgraph_required_packages=(
    cmake
    make
    g++
    binutils
    pkg-config
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    graphviz
    doxygen
    clang
    libclang-rt-14-dev
)

# Packages only the benchmarks use, each optional: bench.sh installs them
# when missing (as root), and the bench builds without them, leaving out
# what needs them. libtbb-dev: oneTBB, the flow_graph contender of the
# parallel cases in depgraph_compare.
depgraph_bench_packages=(
    libtbb-dev
)

# The status is read whole before it is matched: piped into `grep -q`, dpkg
# could be killed by SIGPIPE when grep stops at the match, and under pipefail
# an installed package would then count as missing.
depgraph_package_installed() {  # <package>
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
    [[ $status == "install ok installed" ]]
}

depgraph_ensure_packages() {
    if ! command -v dpkg >/dev/null 2>&1; then
        echo "dpkg not found: not checking for ${depgraph_required_packages[*]}" >&2
        return 0
    fi

    local missing=()
    local package
    for package in "${depgraph_required_packages[@]}"; do
        if ! depgraph_package_installed "$package"; then
            missing+=("$package")
        fi
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        return 0
    fi

    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages (not root, so not installing): ${missing[*]}" >&2
        echo "install them with: sudo apt-get install ${missing[*]}" >&2
        return 0
    fi

    echo "installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# The number of parallel jobs for builds and for ctest: CMAKE_BUILD_PARALLEL_LEVEL
# when it is set (the variable CMake's own --build reads), else every core.
depgraph_jobs() {
    local jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
    if [[ -n $jobs ]]; then
        if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
            echo "CMAKE_BUILD_PARALLEL_LEVEL must be a positive whole number, not '$jobs'" >&2
            return 1
        fi
        echo "$jobs"
        return 0
    fi
    nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2
}
