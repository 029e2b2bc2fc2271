#!/usr/bin/env bash
# Sets up, builds and runs the door-lock interface from build/bin. Without a
# display it serves headless (stop with Ctrl+C). Extra arguments go to the program,
# e.g. scripts/run.sh --mode police
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BIN=build/bin
# The program never creates its database; a new installation starts with an empty one.
if [[ ! -e $BIN/Client.mdb ]]; then
  sqlite3 "$BIN/Client.mdb" < "$BIN/Client.sql"
  echo "Created an empty $BIN/Client.mdb"
fi
args=("$@")
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && [[ ! " ${args[*]-} " == *" --headless "* ]]; then
  args+=(--headless)
fi
exec "$BIN/OrvDoorlock" "${args[@]}"
