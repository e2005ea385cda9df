#!/usr/bin/env bash
# Installs what is missing, builds both programs and the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer (Debug), and runs the whole
# test suite; then runs the suite again built with ThreadSanitizer, which
# checks the threads that read the samples. Exits non-zero when anything
# fails.
#   BUILD_DIR  build folder (default: build-test in the project folder;
#              the ThreadSanitizer build goes to the same name + "-threads")
#   TEST_JOBS  tests run at once (default: number of cores)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
jobs="$(nproc 2>/dev/null || echo 2)"
test_jobs="${TEST_JOBS:-$jobs}"

bash "$root/scripts/install_dependencies.sh"

cmake -S "$root" -B "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$jobs"

cmake -S "$root" -B "$build-threads" -DSANITIZE_THREADS=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build-threads" -j "$jobs"

echo "== tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
(cd "$build" && ctest --output-on-failure -j "$test_jobs")
echo "== tests built with ThreadSanitizer"
(cd "$build-threads" && TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --output-on-failure -j "$test_jobs")
