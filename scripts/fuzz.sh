#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time:
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
#                                     seconds per target (default 60); the
#                                     targets sites, bcf_sites, bam_list,
#                                     bam_reads, record_tags
#                                     (default: all five)
#   FUZZ_DIR                          build and work folder (default: build-fuzz)
# Each target starts from its kept inputs in tests/fuzz_inputs/TARGET/. An
# input that crashes a target is copied there, so that the normal test run
# replays it, and the script exits 1. Installs Debian's clang when missing;
# the CMake build does not use this script.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: bash scripts/fuzz.sh [SECONDS [TARGET...]]" >&2
    exit 2
fi
shift || true
targets=("$@")
[ "${#targets[@]}" -eq 0 ] && targets=(sites bcf_sites bam_list bam_reads record_tags)
# clang with its sanitizer and libFuzzer runtimes.
bash "$root/scripts/install_dependencies.sh" clang libclang-rt-14-dev
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found; install Debian's clang package" >&2
    exit 1
fi

work="${FUZZ_DIR:-$root/build-fuzz}"
mkdir -p "$work"
flags=(-std=c++17 -g -O1 -Wall -Wextra
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$root/shared" -I"$root/fuzz")
# What the entry functions need from shared/, with the reading layer on the
# system's htslib (not instrumented itself).
sources=("$root/fuzz/fuzz_entries.cpp" "$root/shared/site_list.cpp" "$root/shared/numbers.cpp"
         "$root/shared/fatal_error.cpp" "$root/shared/bcf_sites.cpp" "$root/shared/bam_list.cpp" "$root/shared/worker_pool.cpp" "$root/shared/cpu_quota.cpp"
         "$root"/shared/reads/*.cpp)

status=0
for target in "${targets[@]}"; do
    binary="$work/${target}_fuzzer"
    echo "== building $target fuzzer"
    clang++ "${flags[@]}" "$root/fuzz/${target}_fuzzer.cpp" "${sources[@]}" -lhts -lz -lpthread -o "$binary"

    kept="$root/tests/fuzz_inputs/$target"
    corpus="$work/corpus/$target"
    artifacts="$work/artifacts/$target"
    mkdir -p "$kept" "$corpus" "$artifacts"
    rm -f "$artifacts"/*

    echo "== fuzzing $target for $seconds s"
    # New inputs go to the work corpus (the first folder); the kept ones are only read.
    # Memory in use is limited to 2 GB; a single allocation may be larger as
    # long as it is not filled (htslib reserves what a damaged CRAM
    # container header claims before it finds the data missing).
    if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=65536 \
            -dict="$root/fuzz/$target.dict" -artifact_prefix="$artifacts/" \
            -print_final_stats=1 "$corpus" "$kept" 2>"$work/$target.log"; then
        status=1
    fi
    tail -n 12 "$work/$target.log"
    for found in "$artifacts"/*; do
        [ -e "$found" ] || continue
        cp "$found" "$kept/"
        echo "fuzz.sh: $target: kept $(basename "$found") in tests/fuzz_inputs/$target/" >&2
        status=1
    done
done

if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: a target failed; see $work/*.log" >&2
else
    echo "fuzz.sh: no failure found"
fi
exit "$status"
