#!/usr/bin/env bash
# Fails when a source file is compiled into more than one target: what two
# programs share is a library of its own, built once.
#
#   scripts/compile-once.sh <build-dir>
set -euo pipefail
commands=${1:?build directory}/compile_commands.json
twice=$(grep -o '"file": *"[^"]*"' "$commands" | sort | uniq -d)
if [[ -n $twice ]]; then
  echo "compiled into more than one target:" >&2
  printf '  %s\n' "$twice" >&2
  exit 1
fi
