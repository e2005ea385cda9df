#!/usr/bin/env bash
# Installs what is missing, builds both programs (Release) and runs them on
# the bundled example in examples/, showing the .gen lines and the tally
# listing that each program produced.
#   BUILD_DIR  build folder (default: build in the project folder)
#   BUILD_JOBS compile jobs at once (default: the processors available)
# The output files go to BUILD_DIR/example-output/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}"

bash "$root/scripts/install_dependencies.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "$jobs"

cd "$root"
output="$build/example-output"
mkdir -p "$output"
output="${output#"$root"/}"   # shown relative to the project folder when inside it

sites="examples/sites.vcf"
bams="examples/a.bam examples/b.bam examples/c.bam"
samples=3
max_distance=100
max_block_sites=3

show() {
    # show PROGRAM PREFIX ARGUMENTS...: runs the program, then shows its
    # listing (standard output) and its .gen file.
    local program="$1" prefix="$2"
    shift 2
    local binary="$build/$program"
    echo
    echo "=== $program $sites \"$bams\" $samples $max_distance $prefix${*:+ $*}"
    "$binary" "$sites" "$bams" "$samples" "$max_distance" "$prefix" "$@" > "$prefix.listing"
    echo "--- tally listing on standard output (key, then per sample: haplotype {reads} ...):"
    cat "$prefix.listing"
    echo "--- $prefix.gen (key, then one haplotype per sample, tab-separated):"
    cat "$prefix.gen"
    echo "--- $program wrote $(wc -l < "$prefix.gen") line(s) to $prefix.gen"
}

echo
echo "Example: samples a, b and c; sample b carries a heterozygous new mutation"
echo "at chr1:1025 and a homozygous one at chr1:2200 (see examples/README.md)."

show linkphase "$output/linkphase"
show blockphase "$output/blockphase" "$max_block_sites"
