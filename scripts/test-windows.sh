#!/usr/bin/env bash
# The Windows part of the tests (CI runs it with WINDOWS=1): cross-builds
# with MinGW-w64 into build-windows/, runs the core test suite under 64-bit
# Wine in a scratch prefix, checks LockDll.dll's export table, runs the
# end-to-end test (the Linux pms-send from build/ against OrvDoorlock.exe
# under Wine) and the Windows service test (tests/windows/service.sh).
# Prints how long each step took. WINDOWS32=1 adds the 32-bit __stdcall link
# check (tests/windows/link-32bit.sh): two more builds and the i686
# libraries, several minutes, so not by default (docs/WINDOWS.md).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
start=$SECONDS
step() { echo "== windows: $* ($((SECONDS - start)) s)"; }

step "build (64-bit)"
scripts/build-windows.sh

# A scratch Wine prefix of this run's own, headless, removed at the end.
if [[ -z ${WINEPREFIX:-} ]]; then
  WINEPREFIX=$(mktemp -d /tmp/orv-wineprefix.XXXXXX)
  trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fi
export WINEPREFIX
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
step "Wine prefix $WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true

step "export table of LockDll.dll"
exports=$(x86_64-w64-mingw32-objdump -p build-windows/bin/LockDll.dll |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && !/Table/ {print $NF}' | sort | tr '\n' ' ')
expected="DupKey EndSession EraseKeyCard NewKey ReadKeyCard StartSession "
[[ $exports == "$expected" ]] || { echo "LockDll.dll exports: $exports (expected $expected)" >&2; exit 1; }

step "core tests under Wine"
(cd build-windows && ctest -j"$(nproc)" --output-on-failure --timeout 600)

step "end-to-end under Wine"
[[ -x build/bin/pms-send ]] || BUILD_DIR=build scripts/build.sh
tests/windows/end-to-end.sh build-windows/bin build/bin/pms-send

# In a Wine prefix of its own: an installed service starts with its prefix.
step "Windows service under Wine's service control manager"
tests/windows/service.sh build-windows/bin build/bin/pms-send

if [[ ${WINDOWS32:-0} == 1 ]]; then
  step "32-bit __stdcall link check"
  tests/windows/link-32bit.sh
fi

step "done"
