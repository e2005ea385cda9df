#!/usr/bin/env bash
# Runs the differential tests of tests/streamed_run_test.cpp on many more
# random read sets than the suite does: each program's output at several
# thread counts, with and without indexes, against the runs that keep every
# read and table to the end.
#   bash scripts/soak.sh [SEEDS [BASE]]
#                                     seeds per test (default 200), taken
#                                     from BASE on (default 1000) past each
#                                     test's own first seed
#   SOAK_DIR                          build folder (default: build-soak)
#   SOAK_THREADS=1                    build with ThreadSanitizer instead of
#                                     as a Release build
# Exits 1 when a comparison fails. The failure names its seed S; that
# test's seed alone runs again with STREAMED_RUN_SEEDS=B:1, B being S less
# the test's own first seed, and --gtest_filter=streamed_run.TEST. The
# CMake build and the test run do not use this script.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seeds="${1:-200}"
base="${2:-1000}"
if ! [[ "$seeds" =~ ^[0-9]+$ && "$base" =~ ^[0-9]+$ ]] || [ "$seeds" -eq 0 ]; then
    echo "usage: bash scripts/soak.sh [SEEDS [BASE]]" >&2
    exit 2
fi
bash "$root/scripts/install_dependencies.sh"

work="${SOAK_DIR:-$root/build-soak}"
options=(-DBUILD_TESTING=ON)
if [ "${SOAK_THREADS:-0}" = 1 ]; then
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE_THREADS=ON)
else
    options+=(-DCMAKE_BUILD_TYPE=Release)
fi
cmake -S "$root" -B "$work" "${options[@]}" >/dev/null
cmake --build "$work" -j "${BUILD_JOBS:-$(nproc)}" --target unit_tests linkphase blockphase
STREAMED_RUN_SEEDS="$base:$seeds" "$work/tests/unit_tests" --gtest_filter='streamed_run.*' \
    --gtest_brief=1
