#!/usr/bin/env bash
# Builds the program and the benchmark in Release and runs the benchmark: the
# real program from scratch program folders against the floor server, every
# scenario in the same run, figures and ratios printed as Markdown tables.
#
#   bench/run.sh [--build DIR] [--quick] [--dir FOLDER] [--encoder-dir FOLDER] [--check-goals]
#
# --build  build folder (default build-bench)
# --quick  tiny counts, a second or so: checks that everything works, the figures mean nothing
# --dir    where the program folders go (default /tmp): put it on the disk the program runs from
# Progress goes to standard error, the report to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target OrvDoorlock LockDll orv_floor_server orv_loadgen orv_bench >/dev/null
exec "$BUILD/bin/orv_bench" "${args[@]}"
