#!/usr/bin/env bash
# The Windows service under Wine's service control manager, in a scratch Wine
# prefix and program folder of its own (an installed service starts with its
# prefix, so it must never be left in a shared one):
#   --install-service installs it (a second time: refused, status 1);
#   sc start: RUNNING only once the port listens; the Linux pms-send issues and
#     reads a card over the loopback address through the simulated LockDll.dll;
#   sc stop: STOPPED with status 0 after the stop line, the encoder's session
#     closed last, the process gone;
#   a port another program holds: the service stops with its error code, and
#     the daily log says why;
#   the prefix's restart (the machine's) starts it again by itself;
#   --remove-service while it runs: stops it in order, then deletes it; sc
#     finds it no more, a second --remove-service is refused;
#   --service from a console: refused, status 1.
#
#   tests/windows/service.sh WINDOWS_BIN_DIR LINUX_PMS_SEND
set -euo pipefail
WIN_BIN=$(cd "$1" && pwd)
PMS_SEND=$2

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/orv-win-svc-prefix.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=${WINEARCH:-win64}
unset DISPLAY WAYLAND_DISPLAY
folder=$(mktemp -d /tmp/orv-win-svc.XXXXXX)
blocker=""
cleanup() {
  if [[ -n $blocker ]]; then kill "$blocker" 2>/dev/null || true; fi
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  [[ -n ${KEEP:-} ]] || rm -rf "$folder"
}
trap cleanup EXIT
fail() {
  echo "service: FAILED: $*" >&2
  for f in "$folder"/*.LOG "$folder"/EncoderSim.log; do [[ -f $f ]] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# Services live as long as the prefix's server: keep it up between commands,
# but only once the new prefix is made: a server kept up through wineboot
# ends with two service managers, each with its own list of services, and
# the calls alternate between them.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
# The server, then the service manager (and the services it starts with the
# prefix) with no output of the script's: they would hold a pipe a command's
# output is read from open as long as they run.
start_prefix() {
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1 || true
}
start_prefix

cp "$WIN_BIN"/OrvDoorlock.exe "$WIN_BIN"/LockDll.dll "$WIN_BIN"/Client.sql "$WIN_BIN"/orv-initdb.exe "$folder"/
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n' "$port" >"$folder/Option.ini"
wine "$folder/orv-initdb.exe" >/dev/null || fail "orv-initdb.exe"
program=$folder/OrvDoorlock.exe
# The service's process, as ps shows it: Z:\tmp\orv-win-svc.XXXXXX\OrvDoorlock.exe --service
running() { ps -eo args | grep -F -- "$(basename "$folder")\OrvDoorlock.exe --service" | grep -qv grep; }
log() { cat "$folder"/*.LOG | tr -d '\r'; }
# Wine's and the program's console lines end in CR LF.
run() { wine "$@" 2>&1 | tr -d '\r'; }

state() { run sc query OrvDoorlock | awk '/STATE/ {print $4}'; }
wait_for() {  # state, seconds
  for _ in $(seq 1 $(($2 * 4))); do
    [[ $(state) == "$1" ]] && return 0
    sleep 0.25
  done
  return 1
}
exit_codes() { run sc query OrvDoorlock | awk '/WIN32_EXIT_CODE/ {w=$3} /SERVICE_EXIT_CODE/ {s=$3} END {print w, s}'; }

# Installing.
out=$(run "$program" --install-service) || fail "--install-service: $out"
[[ $out == *"已安装服务 OrvDoorlock"*'OrvDoorlock.exe" --service'* ]] || fail "--install-service said: $out"
[[ $(state) == STOPPED ]] || fail "not installed as a stopped service: $(wine sc query OrvDoorlock)"
if out=$(run "$program" --install-service); then fail "a second --install-service succeeded: $out"; fi
[[ $out == *"已经存在"* ]] || fail "a second --install-service said: $out"

# Starting: RUNNING means the port listens, so the first request needs no retry.
wine sc start OrvDoorlock >/dev/null || fail "sc start"
wait_for RUNNING 30 || fail "not RUNNING: $(wine sc query OrvDoorlock)"
running || fail "no service process: $(ps -eo args | grep -i orvdoorlock)"
send() { "$PMS_SEND" --port "$port" "$@"; }
issue=$(send issue --room 1 2 0301 --guest 张三 --in "2026-12-12 14:00" --out "2026-12-13 12:00") || fail "issue: $issue"
[[ $issue == *"<ResultCode>200</ResultCode>"*"<CardNo>1</CardNo>"* ]] || fail "issue answered: $issue"
read=$(send read) || fail "read: $read"
[[ $read == *"<ResultCode>200</ResultCode>"*"<CardNo>1</CardNo>"* ]] || fail "read answered: $read"
grep -q '"张三"' "$folder/EncoderSim.log" || fail "the guest's name did not reach the library whole"

# Stopping, in the window's order: the listener's stop line, then the
# encoder's session closed, then STOPPED with status 0 and the process gone.
wine sc stop OrvDoorlock >/dev/null || fail "sc stop"
wait_for STOPPED 30 || fail "not STOPPED: $(wine sc query OrvDoorlock)"
[[ $(exit_codes) == "0 0" ]] || fail "stopped with exit codes $(exit_codes)"
log | grep -q '门锁接口监听服务器已经启动' || fail "no start line in the daily log"
[[ $(log | grep -c '接口监听服务器已经停止。') == 1 ]] || fail "no stop line in the daily log"
[[ $(log | grep -e '门锁接口监听服务器已经启动' -e '读卡成功' -e '接口监听服务器已经停止' | cut -c21-) == \
  $'门锁接口监听服务器已经启动...\n读卡成功,卡号为:1\n读卡成功，卡号为：1\n接口监听服务器已经停止。' ]] ||
  fail "the daily log's start, request and stop are not in that order"
[[ $(tail -1 "$folder/EncoderSim.log") == *"EndSession() = 00000000" ]] || fail "the encoder's session was not closed last"
# STOPPED comes just before the process returns from main.
for _ in $(seq 1 100); do running || break; sleep 0.1; done
if running; then fail "the service's process is still there"; fi
rows=$(sqlite3 "$folder/Client.mdb" "SELECT RoomNo, GuestName, CardNo FROM T_IssueCardRecord")
[[ $rows == '120301|张三|1' ]] || fail "issue records: $rows"

# A port another program holds: the service does not run, stops with its own
# error code (ERROR_SERVICE_SPECIFIC_ERROR 1066, status 1), the log says why.
# (SO_REUSEADDR: the service's connections just closed may leave the port in
# TIME_WAIT; a listener still refuses the service's bind.)
python3 -c 'import socket,sys,time
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1); s.bind(("0.0.0.0",int(sys.argv[1])))
s.listen(); open(sys.argv[2],"w").close(); time.sleep(120)' \
  "$port" "$folder/port-held" &
blocker=$!
for _ in $(seq 1 300); do [[ -f $folder/port-held ]] && break; sleep 0.1; done
[[ -f $folder/port-held ]] || fail "could not hold port $port"
wine sc start OrvDoorlock >/dev/null 2>&1 || true
wait_for STOPPED 30 || fail "with its port taken, not STOPPED: $(wine sc query OrvDoorlock)"
[[ $(exit_codes) == "1066 1" ]] || fail "with its port taken, stopped with exit codes $(exit_codes)"
log | grep -q "无法在端口 $port 上监听" || fail "the daily log does not say the port is taken"
kill "$blocker"
wait "$blocker" 2>/dev/null || true
blocker=""

# Started with the machine: the prefix's server and service manager start
# afresh, and the service with them.
wineserver -k
wineserver -w
start_prefix
wait_for RUNNING 30 || fail "not started with the prefix: $(wine sc query OrvDoorlock)"
read=$(send read) || fail "read after the restart: $read"
[[ $read == *"<ResultCode>200</ResultCode>"* ]] || fail "read after the restart answered: $read"

# Removing while it runs: stopped in order first, then deleted.
out=$(run "$program" --remove-service) || fail "--remove-service: $out"
[[ $out == "已停止并删除服务 OrvDoorlock" ]] || fail "--remove-service said: $out"
[[ $(log | grep -c '接口监听服务器已经停止。') == 2 ]] || fail "--remove-service did not stop it in order"
[[ $(tail -1 "$folder/EncoderSim.log") == *"EndSession() = 00000000" ]] || fail "the encoder's session was not closed"
if wine sc query OrvDoorlock >/dev/null 2>&1; then fail "the service is still there: $(wine sc query OrvDoorlock)"; fi
if out=$(run "$program" --remove-service); then fail "a second --remove-service succeeded: $out"; fi
[[ $out == *"没有这个服务"* ]] || fail "a second --remove-service said: $out"

# --service is for the service control manager only.
if out=$(run "$program" --service); then fail "--service from a console succeeded: $out"; fi
[[ $out == *"--service 只能由 Windows 服务管理器启动"* ]] || fail "--service from a console said: $out"

echo "service: install, start, issue and read, stop, restart with the machine and remove under Wine: passed"
