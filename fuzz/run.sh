#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and fuzzes each for a while.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# Targets: doorlock_request police_request member_request ini_file date_time
# (all of them by default). Each starts from its seeds in fuzz/corpus/<target>/;
# the inputs it finds go to build-fuzz/corpus/<target>/, so the repository's
# seeds stay as they are. A failing input is written to
# build-fuzz/artifacts/<target>/ and the script ends with status 1; once the
# fault is mended, copy the input into fuzz/corpus/<target>/: the test suite
# replays that folder on every run. Needs clang-14 and libclang-rt-14-dev
# (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

ALL=(doorlock_request police_request member_request ini_file date_time)
SECONDS_EACH=${1:-60}
[[ $# -gt 0 ]] && shift
TARGETS=("$@")
[[ ${#TARGETS[@]} -eq 0 ]] && TARGETS=("${ALL[@]}")
BUILD_DIR=${BUILD_DIR:-build-fuzz}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORV_FUZZ=ON -DORV_ASAN=ON -DORV_BUILD_GUI=OFF -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
summary=""
for t in "${TARGETS[@]}"; do
  case $t in
    date_time) max_len=256 ;;
    ini_file) max_len=4096 ;;
    *) max_len=16400 ;;  # the listener passes on at most 16384 bytes
  esac
  mkdir -p "$BUILD_DIR/corpus/$t" "$BUILD_DIR/artifacts/$t"
  log="$BUILD_DIR/fuzz-$t.log"
  echo "== $t: fuzzing for ${SECONDS_EACH}s (log: $log)"
  status=0
  "$BUILD_DIR/bin/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len="$max_len" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$t/" \
    "$BUILD_DIR/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  if [[ $status -ne 0 ]]; then
    failed=1
    summary+=$(printf '%-18s FAILED after %s runs, see %s\n' "$t" "$runs" "$log")$'\n'
    tail -n 40 "$log"
  else
    summary+=$(printf '%-18s %6ss %12s runs  coverage %s\n' "$t" "$SECONDS_EACH" "$runs" "$cov")$'\n'
  fi
done
echo
printf '%s' "$summary"
exit $failed
