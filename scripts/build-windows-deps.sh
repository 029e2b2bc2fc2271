#!/usr/bin/env bash
# Builds the third-party libraries the Windows build links (SQLite, expat,
# pugixml, GoogleTest) from Debian's own source packages with the MinGW-w64
# cross compiler, into ~/.cache/orvdoorlock/win-deps/<arch>/ (or $ORV_WIN_DEPS),
# outside the clone, so every clone on this machine shares them.
# Nothing comes from anywhere but the Debian archive: `apt-get source` fetches
# each source package (setup.sh adds the deb-src entry for it) and applies
# Debian's patches. A second run with the same package versions does nothing.
#
#   scripts/build-windows-deps.sh [x86_64|i686]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ARCH=${1:-x86_64}
TRIPLET=$ARCH-w64-mingw32
DEPS=${ORV_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/orvdoorlock/win-deps}
PREFIX=$DEPS/$ARCH
SRC=$DEPS/src
JOBS=${JOBS:-$(nproc)}
PACKAGES=(sqlite3 expat pugixml googletest)

# The versions the archive offers now; the cache is good while they match.
versions=$(apt-cache showsrc "${PACKAGES[@]}" 2>/dev/null | awk '/^Package:/{p=$2} /^Version:/{print p"="$2}' | sort -u | tr '\n' ' ')
if [[ -z $versions ]]; then
  echo "build-windows-deps: no deb-src entry (run scripts/setup.sh with WINDOWS=1)" >&2
  exit 1
fi
stamp=$PREFIX/.built-from
if [[ -f $stamp && $(cat "$stamp") == "$versions" ]]; then
  exit 0
fi

mkdir -p "$SRC" "$PREFIX"
echo "Building the Windows ($ARCH) third-party libraries from Debian sources into $PREFIX"
cd "$SRC"
for p in "${PACKAGES[@]}"; do
  if ! ls -d "$p"-*/ >/dev/null 2>&1; then
    # Unpacks and applies Debian's patches (dpkg-source). As root apt warns
    # that it cannot drop to its sandbox user for a folder it does not own.
    # The newest version the index lists first; a mirror can list a security
    # update before it holds its files, so then the next one, and so on.
    fetched=""
    for v in $(apt-cache showsrc "$p" 2>/dev/null | awk -v p="$p" '/^Package:/{q=$2} /^Version:/ && q==p {print $2}' |
      sort -urV); do
      if apt-get source -qq "$p=$v" >/dev/null 2>&1; then
        fetched=$v
        break
      fi
      echo "build-windows-deps: apt-get source $p=$v failed; trying an older version" >&2
      rm -f "$p"_*.dsc
    done
    [[ -n $fetched ]] || { echo "apt-get source $p failed" >&2; exit 1; }
  fi
done
srcdir() { ls -d "$SRC/$1"-*/ | head -1; }

TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
LOG=$DEPS/build-$ARCH.log
: >"$LOG"
quiet() {  # runs a step, its output kept in the log and shown only when it fails
  "$@" >>"$LOG" 2>&1 || { tail -40 "$LOG" >&2; echo "build-windows-deps: failed: $*" >&2; exit 1; }
}
cmake_lib() {  # name, source folder, CMake arguments...
  local name=$1 dir=$2; shift 2
  local build=$DEPS/build-$ARCH/$name
  quiet cmake -S "$dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DORV_WIN_ARCH="$ARCH" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@"
  if [[ $name == expat ]]; then
    # Debian's patches test `XML_DTD == 1`, as its autotools build defines it;
    # expat's CMake build defines it empty.
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$build/expat_config.h"
  fi
  quiet cmake --build "$build" -j"$JOBS"
  quiet cmake --install "$build"
}

cmake_lib expat "$(srcdir expat)expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
cmake_lib pugixml "$(srcdir pugixml)" -DPUGIXML_BUILD_TESTS=OFF
cmake_lib googletest "$(srcdir googletest)" -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON

# SQLite's release tree makes its single-file amalgamation with native tools
# (tclsh, lemon); the amalgamation is plain C and is then cross-compiled.
sqlite_src=$(srcdir sqlite3)
amalgamation=$DEPS/build-native/sqlite3
if [[ ! -f $amalgamation/sqlite3.c ]]; then
  mkdir -p "$amalgamation"
  (cd "$amalgamation" && quiet "$sqlite_src/configure" && quiet make -j"$JOBS" sqlite3.c sqlite3.h)
fi
sqlite_build=$DEPS/build-$ARCH/sqlite3
mkdir -p "$sqlite_build" "$PREFIX/include" "$PREFIX/lib"
quiet "$TRIPLET-gcc-posix" -O2 -c "$amalgamation/sqlite3.c" -o "$sqlite_build/sqlite3.o" \
  -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_ENABLE_FTS5=0
rm -f "$PREFIX/lib/libsqlite3.a"
quiet "$TRIPLET-ar" rcs "$PREFIX/lib/libsqlite3.a" "$sqlite_build/sqlite3.o"
cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null ||
  cp "$amalgamation/sqlite3.h" "$PREFIX/include/"

echo "$versions" >"$stamp"
