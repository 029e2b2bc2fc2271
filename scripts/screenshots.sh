#!/usr/bin/env bash
# Takes the README's screenshots as an operator sees the windows: under Xvfb
# with a small window manager (openbox), so that title bars and icons show.
# Run after a build; writes docs/screenshots/ (or the folder given).
# The test suite itself needs neither: its window tests run offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-docs/screenshots}")
command -v openbox >/dev/null && command -v Xvfb >/dev/null || scripts/setup.sh

# A display number nobody uses.
n=90
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
cleanup() {
  [[ -n $wm ]] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 3  # openbox takes over the screen

mkdir -p "$OUT"
DISPLAY=$display QT_QPA_PLATFORM=xcb ORV_SCREENSHOT_DIR=$OUT \
  "$BUILD_DIR/bin/test_gui" --gtest_filter='WindowLayoutTest.*'
echo "Screenshots in $OUT"
