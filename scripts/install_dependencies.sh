#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# and only those that are missing; when everything is there it does nothing.
# Further package names given as arguments are installed the same way.
# Runs apt-get as root, or through sudo for another user.
set -euo pipefail

packages=(
    cmake           # build system (CTest comes with it)
    make            # CMake's default build tool
    g++             # C++17 compiler
    pkg-config      # finds htslib for CMake
    libhts-dev      # reads BAM and CRAM files and their indexes
    zlib1g-dev      # gzip sites files; the tests' BAM fixtures
    libbamtools-dev # the tests only: real BamTools readers to compare with
    libjemalloc-dev # faster memory allocation for the optimised builds
    libgtest-dev    # GoogleTest, for the test suite
    samtools        # the tests and the example generator make BAM files with it
    bcftools        # the tests make BCF sites files with it
    man-db          # man and groff: a test renders the manual pages with them
    snakemake       # the test of workflow/ (the programs do not need it)
)

# Further packages a caller needs, given as arguments (scripts/fuzz.sh: clang).
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install_dependencies: all needed packages are installed."
    exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
    echo "install_dependencies: apt-get not found; install these packages by hand: ${missing[*]}" >&2
    exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install_dependencies: not root and sudo not found; as root run:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "install_dependencies: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
