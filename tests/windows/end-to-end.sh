#!/usr/bin/env bash
# End to end on Windows, under Wine: OrvDoorlock.exe --headless serves from a
# scratch program folder with the simulated LockDll.dll, and the Linux
# pms-send issues, reads and erases a card over the loopback address. The
# guest's Chinese name must reach the encoder library in GBK and come back
# whole. Then Ctrl+C (SIGINT, which Wine hands to the console's handler)
# stops the interface in order.
#
#   tests/windows/end-to-end.sh WINDOWS_BIN_DIR LINUX_PMS_SEND
set -euo pipefail
WIN_BIN=$(cd "$1" && pwd)
PMS_SEND=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WINE_RUN=$HERE/../../scripts/wine-run.sh

folder=$(mktemp -d /tmp/orv-win-e2e.XXXXXX)
server=""
cleanup() {
  if [[ -n $server ]] && kill -0 "$server" 2>/dev/null; then kill -KILL "$server" 2>/dev/null || true; fi
  [[ -n ${KEEP:-} ]] || rm -rf "$folder"
}
trap cleanup EXIT
fail() { echo "end-to-end: FAILED: $*" >&2; [[ -f $folder/out.txt ]] && cat "$folder/out.txt" >&2; exit 1; }

cp "$WIN_BIN"/OrvDoorlock.exe "$WIN_BIN"/LockDll.dll "$WIN_BIN"/Client.sql "$WIN_BIN"/orv-initdb.exe "$folder"/
# A port nobody else on the machine is using: ask the kernel for one.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n' "$port" >"$folder/Option.ini"
"$WINE_RUN" "$folder/orv-initdb.exe" >/dev/null || fail "orv-initdb.exe"
[[ -f $folder/Client.mdb ]] || fail "no Client.mdb"

"$WINE_RUN" "$folder/OrvDoorlock.exe" --headless >"$folder/out.txt" 2>&1 &
server=$!
for _ in $(seq 1 300); do
  grep -q '已经启动' "$folder/out.txt" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || fail "the program ended at start"
  sleep 0.1
done
grep -q '已经启动' "$folder/out.txt" || fail "the program did not start listening"

send() { "$PMS_SEND" --port "$port" "$@"; }
issue=$(send issue --room 1 2 0301 --guest 张三 --in "2026-12-12 14:00" --out "2026-12-13 12:00") || fail "issue: $issue"
[[ $issue == *"<ResultCode>200</ResultCode>"*"<CardNo>1</CardNo>"* ]] || fail "issue answered: $issue"
read=$(send read) || fail "read: $read"
[[ $read == *"<ResultCode>200</ResultCode>"*"<CardNo>1</CardNo>"* ]] || fail "read answered: $read"
erase=$(send erase) || fail "erase: $erase"
[[ $erase == *"<ResultCode>200</ResultCode>"* ]] || fail "erase answered: $erase"

# The simulator decodes what it is given as GBK and keeps UTF-8: the name is
# whole only if the program sent GBK. (Erasing leaves the last card's guest.)
grep -q '"张三"' "$folder/EncoderSim.log" || fail "the guest's name did not reach the library whole: $(cat "$folder/EncoderSim.log")"

# pms-send.exe itself, under Wine: a Chinese guest name on its command line
# must arrive whole (argv holds the ANSI code page's rendering of it).
cp "$WIN_BIN"/pms-send.exe "$folder"/
exe_issue=$("$WINE_RUN" "$folder/pms-send.exe" --port "$port" issue --room 1 2 0302 --guest 李四 \
  --in "2026-12-12 14:00" --out "2026-12-13 12:00") || fail "pms-send.exe issue: $exe_issue"
[[ $exe_issue == *"<ResultCode>200</ResultCode>"* ]] || fail "pms-send.exe issue answered: $exe_issue"
grep -q '"李四"' "$folder/EncoderSim.log" || fail "pms-send.exe's guest name did not arrive whole: $(tail -2 "$folder/EncoderSim.log")"

kill -INT "$server"
for _ in $(seq 1 100); do
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$server" 2>/dev/null && fail "Ctrl+C did not stop the program"
wait "$server" || fail "the program ended with status $?"
server=""
grep -q '已经停止' "$folder/out.txt" || fail "no stop line"
# The issue record (room key: building, floor, room), in UTF-8, in Client.mdb (read once the program has
# stopped: Wine's file locks are not the ones Linux SQLite takes).
rows=$(sqlite3 "$folder/Client.mdb" "SELECT RoomNo, GuestName, CardNo FROM T_IssueCardRecord")
[[ $rows == $'120301|张三|1\n120302|李四|2' ]] || fail "issue records: $rows"
echo "end-to-end: issue, read and erase through OrvDoorlock.exe under Wine: passed"
