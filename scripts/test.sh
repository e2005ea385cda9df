#!/usr/bin/env bash
# Installs what is missing, builds both programs and the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer (Debug), and runs the whole
# test suite; then runs the suite again built with ThreadSanitizer, which
# checks the threads that read the samples. Exits non-zero when anything
# fails.
#   BUILD_DIR  build folder (default: build-test in the project folder;
#              the ThreadSanitizer build goes to the same name + "-threads")
#   BUILD_JOBS compile jobs at once (default: the processors available)
#   TEST_JOBS  tests run at once (default: the processors available)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
processors="$(nproc 2>/dev/null || echo 2)"
jobs="${BUILD_JOBS:-$processors}"
test_jobs="${TEST_JOBS:-$processors}"

bash "$root/scripts/install_dependencies.sh"

cmake -S "$root" -B "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
cmake --build "$build" -j "$jobs"

cmake -S "$root" -B "$build-threads" -DSANITIZE_THREADS=ON -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
cmake --build "$build-threads" -j "$jobs"

# Some kernels lay out memory in a way older sanitizer runtimes refuse;
# without address randomisation they run. Sets `prefix` to what makes a
# build's programs run, or fails.
prefix=()
runs_here() {
    local probe="$1/linkphase"
    prefix=()
    "$probe" --version >/dev/null 2>&1 && return 0
    prefix=(setarch "$(uname -m)" -R)
    "${prefix[@]}" "$probe" --version >/dev/null 2>&1
}

echo "== tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
runs_here "$build" || { echo "test.sh: the sanitizer build cannot run here" >&2; exit 1; }
(cd "$build" && "${prefix[@]}" ctest --output-on-failure -j "$test_jobs")

if ! runs_here "$build-threads"; then
    echo "== ThreadSanitizer cannot run on this machine; its pass is left out"
    exit 0
fi
echo "== tests built with ThreadSanitizer"
(cd "$build-threads" &&
    TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "${prefix[@]}" ctest --output-on-failure -j "$test_jobs")
