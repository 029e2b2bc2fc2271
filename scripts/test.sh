#!/usr/bin/env bash
# Sets up, builds and runs every test. With SANITIZERS=1 (as CI does) the suite
# also runs built with AddressSanitizer+UndefinedBehaviorSanitizer and, built
# by clang with its lock-annotation check as errors, with ThreadSanitizer,
# failing on any report. With WINDOWS=1 (as CI does) the Windows build is made
# and tested under Wine too (scripts/test-windows.sh). Each stage's wall time
# is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

STAGE_TIMES=()
stage() {
  local name=$1; shift
  local began=$SECONDS
  "$@"
  STAGE_TIMES+=("$(printf '%-28s %5d s' "$name" $((SECONDS - began)))")
}
print_stage_times() {
  echo "== time by stage"
  printf '%s\n' "${STAGE_TIMES[@]}"
  echo "$(printf '%-28s %5d s' total "$SECONDS")"
}
trap print_stage_times EXIT

run_suite() {
  local dir=$1; shift
  BUILD_DIR=$dir scripts/build.sh "$@"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
}

stage setup scripts/setup.sh  # WINDOWS=1 adds the cross compilers, Wine and the deb-src entry
stage "ordinary build and suite" run_suite build
if [[ ${SANITIZERS:-0} == 1 ]]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Qt, SQLite and expat come from Debian, not built with ThreadSanitizer:
  # what they do behind their own locks (Qt's thread pool handing objects from
  # thread to thread) would be reported as races. Only instrumented code -
  # ours - is checked.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
  # The package and installation tests run in the ordinary build only: they
  # run no code of ours the other tests do not.
  stage "ASan+UBSan build and suite" run_suite build-asan -DORV_ASAN=ON -DORV_PACKAGE_TESTS=OFF
  # clang checks the lock annotations while it builds the ThreadSanitizer
  # suite: one build for both.
  stage "TSan+lock check build, suite" run_suite build-tsan -DORV_TSAN=ON -DORV_PACKAGE_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DORV_THREAD_SAFETY_ANALYSIS=ON
fi
if [[ ${WINDOWS:-0} == 1 ]]; then
  stage "Windows build, Wine suite" scripts/test-windows.sh
fi
