#!/usr/bin/env bash
# The 32-bit Windows build against a vendor-style __stdcall LockDll.dll. Builds
# OrvDoorlock.exe for i686 twice, once for a DLL exporting undecorated names
# ("NewKey") and once for one exporting decorated names ("_NewKey@40", with
# -DORV_LOCKDLL_DECORATED=ON), builds a stand-in DLL of each kind, and checks
# that the program's import table asks for exactly what the stand-in exports.
# Nothing 32-bit is run: this machine cannot execute 32-bit x86 programs, so
# 32-bit Wine cannot run here (docs/WINDOWS.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
OBJDUMP=i686-w64-mingw32-objdump
CXX=i686-w64-mingw32-g++-posix

imports_of() {  # the names a program imports from LockDll.dll, sorted
  # The DLL's block ends at the first empty line (the next directory entry,
  # all zeros for the last one, is no import).
  $OBJDUMP -p "$1" | awk '/DLL Name: LockDll.dll/ {on=1; next} on && /^[[:space:]]*$/ {on=0} on && /vma:/ {next}
    on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' | sort | tr '\n' ' '
}
exports_of() {  # the names a DLL exports, sorted
  $OBJDUMP -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && !/Table/ {print $NF}' | sort | tr '\n' ' '
}

for variant in undecorated decorated; do
  build=build-windows-32-$variant
  flag=OFF
  [[ $variant == decorated ]] && flag=ON
  ORV_WIN_ARCH=i686 BUILD_DIR=$build scripts/build-windows.sh -DORV_BUILD_TESTS=OFF -DORV_LOCKDLL_DECORATED=$flag \
    >/dev/null
  # The stand-in, linked with the module-definition file the build made for
  # the simulator's DLL.
  standin=$build/standin
  mkdir -p "$standin"
  defines=()
  link=()
  if [[ $variant == undecorated ]]; then
    link=(-Wl,--kill-at)
  else
    defines=(-DORV_LOCKDLL_DECORATED=1)
  fi
  $CXX -shared -static -O2 -I src "${defines[@]}" tests/windows/StandInLockDll.cpp \
    "$build/encoder-sim/LockDll.def" "${link[@]}" -o "$standin/LockDll.dll"
  program=$(imports_of "$build/bin/OrvDoorlock.exe")
  standin_exports=$(exports_of "$standin/LockDll.dll")
  sim_exports=$(exports_of "$build/bin/LockDll.dll")
  echo "32-bit $variant: OrvDoorlock.exe imports: $program"
  echo "32-bit $variant: stand-in LockDll.dll exports: $standin_exports"
  [[ $program == "$standin_exports" ]] || { echo "the program and the stand-in do not match" >&2; exit 1; }
  [[ $program == "$sim_exports" ]] || { echo "the program and the simulator do not match: $sim_exports" >&2; exit 1; }
  case $variant in
    undecorated) [[ $program == *" NewKey "* ]] || { echo "expected undecorated names" >&2; exit 1; } ;;
    decorated) [[ $program == *"_NewKey@40 "* ]] || { echo "expected decorated names" >&2; exit 1; } ;;
  esac
done
echo "32-bit __stdcall link check: passed"
