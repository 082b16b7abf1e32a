# Sourced by test.sh and demo.sh: makes sure the build's Debian packages are
# installed. As root, missing packages are installed with apt-get (after an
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

depgraph_ensure_packages() {
    if ! command -v dpkg >/dev/null 2>&1; then
        echo "dpkg not found: not checking for ${depgraph_required_packages[*]}" >&2
        return 0
    fi

    local missing=()
    local package
    for package in "${depgraph_required_packages[@]}"; do
        if ! dpkg -s "$package" 2>/dev/null | grep '^Status: install ok installed' >/dev/null; then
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

depgraph_jobs() {
    nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2
}
