#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (only those missing).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libexpat1-dev libpugixml-dev libsqlite3-dev sqlite3
  libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  fonts-wqy-microhei xvfb xauth
  qt6-translations-l10n
  openbox
  dpkg-dev file
  ccache
)
# The optional Windows build (scripts/build-windows.sh; CI when WINDOWS=1):
# the MinGW-w64 cross compilers, Wine to run the result, and what building the
# third-party libraries from Debian's source packages needs.
if [[ ${WINDOWS:-0} == 1 ]]; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 tcl)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# `apt-get source` for the Windows build's third-party libraries needs a
# deb-src entry for the same archive and suites as the binary packages.
if [[ ${WINDOWS:-0} == 1 ]] && ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  src=/etc/apt/sources.list.d/orv-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    # deb822: the Debian entries again, as deb-src.
    sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types:.*/Types: deb-src/' | $SUDO tee "$src" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/orv-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
fi
