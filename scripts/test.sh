#!/usr/bin/env bash
# Sets up, builds and runs every test. With SANITIZERS=1 (as CI does) the suite
# also runs built with AddressSanitizer+UndefinedBehaviorSanitizer and with
# ThreadSanitizer, failing on any report, and clang checks the lock
# annotations. With WINDOWS=1 (as CI does) the Windows build is made and
# tested under Wine too (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh  # WINDOWS=1 adds the cross compilers, Wine and the deb-src entry

run_suite() {
  local dir=$1; shift
  BUILD_DIR=$dir scripts/build.sh "$@"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
}

run_suite build
if [[ ${SANITIZERS:-0} == 1 ]]; then
  # Building is the check, so nothing runs here. The tests are left out: they
  # drive the record store from one thread, without the door-lock lock.
  BUILD_DIR=build-thread-safety BUILD_TYPE=Debug scripts/build.sh \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DORV_THREAD_SAFETY_ANALYSIS=ON -DORV_BUILD_TESTS=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Qt, SQLite and expat come from Debian, not built with ThreadSanitizer:
  # what they do behind their own locks (Qt's thread pool handing objects from
  # thread to thread) would be reported as races. Only instrumented code -
  # ours - is checked.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
  run_suite build-asan -DORV_ASAN=ON
  run_suite build-tsan -DORV_TSAN=ON
fi
if [[ ${WINDOWS:-0} == 1 ]]; then
  scripts/test-windows.sh
fi
