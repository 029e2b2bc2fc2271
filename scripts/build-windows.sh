#!/usr/bin/env bash
# The optional Windows build: cross-compiles the program, the tools and the
# simulated encoder (LockDll.dll) with MinGW-w64 into build-windows/bin/ (or
# $BUILD_DIR/bin). The third-party libraries are built first, once, from
# Debian's source packages (scripts/build-windows-deps.sh). Further arguments
# go to CMake's configure step.
#
#   scripts/build-windows.sh            # 64-bit
#   ORV_WIN_ARCH=i686 BUILD_DIR=build-windows-32 scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ARCH=${ORV_WIN_ARCH:-x86_64}
BUILD_DIR=${BUILD_DIR:-build-windows}
# Kept outside the clone, keyed by the source packages' versions: a fresh clone
# (CI's included) reuses what an earlier build on this machine made.
export ORV_WIN_DEPS=${ORV_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/orvdoorlock/win-deps}
WINDOWS=1 scripts/setup.sh
scripts/build-windows-deps.sh "$ARCH"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DORV_WIN_ARCH="$ARCH" \
  -DORV_WIN_PREFIX="$ORV_WIN_DEPS/$ARCH" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
