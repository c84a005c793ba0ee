#!/usr/bin/env bash
# Installs, builds and runs the whole test suite through CTest.
# With --sanitize: the libraries and the tests that need no display, built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
    export BUILD_DIR=build-asan CMAKE_OPTIONS="${CMAKE_OPTIONS:-} -DZETTIK_SANITIZE=ON"
    # Leak reports come mostly from the font and GL libraries that Qt loads; the
    # memory errors and undefined behaviour are what this run is for.
    # A huge allocation fails as it does without the sanitizer (null, which Qt
    # turns into std::bad_alloc), so the tests of that path see what users get.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:allocator_may_return_null=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
bash scripts/build.sh
# The browser driver of the web page test, at the version of the lock file.
npm ci --prefix tests --no-audit --no-fund
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j2
