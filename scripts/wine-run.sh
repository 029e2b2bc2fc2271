#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine, headless and quiet: the emulator
# of the Windows build's tests. WINEPREFIX defaults to a scratch prefix of the
# build's own (made once, in about ten seconds).
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-/tmp/orv-wineprefix-$(id -u)}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
