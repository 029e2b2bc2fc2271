#!/usr/bin/env bash
# IssueCard against the embedded store (Client.mdb) and the shared store
# (PostgreSQL on this machine) in the same run, at 1 and 8 clients; with the
# PostgreSQL server hung (its processes stopped with SIGSTOP, as a paused
# machine leaves them) at 1 and 8 clients; with it stopped; and two desks (two program instances, each with
# its own simulated encoder) on one shared store, 8 clients each, mixed new
# and copy cards over 20 rooms, checked afterwards: every copy's start is the
# latest new card's start for its room, and every answer has its record.
#
#   bench/shared-store.sh [--build DIR] [--requests N] [--rounds N]
#
# Starts its own PostgreSQL server (Debian's postgresql package, as the user
# nobody when run as root, default durability: fsync on) in a scratch folder
# on a free port, and removes it at the end. Report (Markdown) on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
REQUESTS=400
ROUNDS=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --requests) REQUESTS=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 64 ;;
  esac
done
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x $PGBIN/pg_ctl ]] || { echo "PostgreSQL is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
# An existing build folder is used as it is configured.
[[ -f $BUILD/CMakeCache.txt ]] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target OrvDoorlock LockDll orv_loadgen orv-initdb >/dev/null
BIN=$(cd "$BUILD/bin" && pwd)

SCRATCH=$(mktemp -d /tmp/orvbench-pg.XXXXXX)
ENC=$(mktemp -d /dev/shm/orvbench-enc.XXXXXX 2>/dev/null || mktemp -d /tmp/orvbench-enc.XXXXXX)
PIDS=()
AS=()
if [[ $(id -u) -eq 0 ]]; then chown nobody "$SCRATCH"; AS=(runuser -u nobody --); fi
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  "${AS[@]}" "$PGBIN/pg_ctl" stop -D "$SCRATCH/data" -m immediate >/dev/null 2>&1 || true
  rm -rf "$SCRATCH" "$ENC"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PGPORT=$(free_port)
"${AS[@]}" "$PGBIN/initdb" -D "$SCRATCH/data" -U postgres --auth=trust -E UTF8 --no-locale >/dev/null
pg_start() {
  "${AS[@]}" "$PGBIN/pg_ctl" start -D "$SCRATCH/data" -w -l "$SCRATCH/server.log" \
    -o "-c listen_addresses=127.0.0.1 -p $PGPORT -k $SCRATCH" >/dev/null
}
pg_stop() { "${AS[@]}" "$PGBIN/pg_ctl" stop -D "$SCRATCH/data" -m fast -w >/dev/null; }
psql_() { "$PGBIN/psql" -X -q -t -A -h "$SCRATCH" -p "$PGPORT" -U postgres "$@"; }
pg_start
URI="postgresql://postgres@127.0.0.1:$PGPORT/orvbench"

# desk NAME STORE: a program folder; STORE empty for Client.mdb.
desk() {
  local dir=$SCRATCH/$1 port
  port=$(free_port)
  mkdir -p "$dir" "$ENC/$1"
  cp "$BIN/OrvDoorlock" "$BIN/libLockDll.so" "$BIN/Client.sql" "$BIN/Client-postgresql.sql" "$BIN/orv-initdb" "$dir/"
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\nMaxConnections=1000\r\nMaxConnectionsPerClient=0\r\nRecordStore=%s\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n' \
    "$port" "$2" >"$dir/Option.ini"
  printf '[Encoder]\r\nCardPresent=1\r\nNextCardNo=1000000\r\n' >"$ENC/$1/EncoderSim.ini"
  "$dir/orv-initdb" "$dir" >/dev/null
  echo "$port" >"$dir/port"
}
start() {
  local dir=$SCRATCH/$1
  ENCODERSIM_DIR=$ENC/$1 "$dir/OrvDoorlock" --headless >"$dir/out" 2>&1 &
  PIDS+=($!)
  echo $! >"$dir/pid"
  for _ in $(seq 200); do grep -q '启动' "$dir/out" 2>/dev/null && break; sleep 0.05; done
  sleep 0.2
}
stop() { kill "$(cat "$SCRATCH/$1/pid")"; wait "$(cat "$SCRATCH/$1/pid")" 2>/dev/null || true; }
load() {  # NAME CLIENTS REQUESTS [MIX] -> orv_loadgen's line
  "$BIN/orv_loadgen" --port "$(cat "$SCRATCH/$1/port")" --clients "$2" --requests "$3" --seconds 120 \
    --mix "${4:-issue=1,copy=1}" --rooms 20
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

psql_ -d postgres -c "create database orvbench" >/dev/null
desk sqlite ""
desk pg "$URI"
start sqlite
start pg
declare -A P50 P99 MAX TPUT
for round in $(seq "$ROUNDS"); do
  for clients in 1 8; do
    for store in sqlite pg; do
      line=$(load $store $clients "$REQUESTS")
      echo "round $round $store $clients: $line" >&2
      P50[$store-$clients]+="$(field p50 <<<"$line") "
      P99[$store-$clients]+="$(field p99 <<<"$line") "
      MAX[$store-$clients]+="$(field max <<<"$line") "
      TPUT[$store-$clients]+="$(field throughput <<<"$line") "
    done
  done
done
# What one round trip to the server costs on this machine now (a card's
# records take two or three: the room's lock, the copy's lookup, the commit).
echo 'select 1;' >"$SCRATCH/one.sql"
rtt=$("$PGBIN/pgbench" -n -h 127.0.0.1 -p "$PGPORT" -U postgres -f "$SCRATCH/one.sql" -c 1 -t 2000 orvbench 2>/dev/null |
  sed -n 's/^latency average = \([0-9.]*\) ms/\1/p')
# Hung: every process of the server stopped; the kernel still accepts and
# acknowledges. The desk's own deadlines answer every card.
pg_signal() {  # SIGNAL: the postmaster and its children
  local pm
  pm=$(head -1 "$SCRATCH/data/postmaster.pid")
  kill "-$1" "$pm" $(ps -o pid= --ppid "$pm") 2>/dev/null || true
}
pg_signal STOP
for round in $(seq "$ROUNDS"); do
  for clients in 1 8; do
    # Five times the requests: long enough for several tries of the server
    # (one each retry interval), each of which costs its card the deadline.
    line=$(load pg $clients $((REQUESTS * 5)))
    echo "round $round pg-hung $clients: $line" >&2
    P50[pghung-$clients]+="$(field p50 <<<"$line") "
    P99[pghung-$clients]+="$(field p99 <<<"$line") "
    MAX[pghung-$clients]+="$(field max <<<"$line") "
    TPUT[pghung-$clients]+="$(field throughput <<<"$line") "
  done
done
pg_signal CONT
sleep 1
pg_stop
for round in $(seq "$ROUNDS"); do
  line=$(load pg 1 "$REQUESTS")
  echo "round $round pg-stopped 1: $line" >&2
  P50[pgaway-1]+="$(field p50 <<<"$line") "
  P99[pgaway-1]+="$(field p99 <<<"$line") "
  MAX[pgaway-1]+="$(field max <<<"$line") "
  TPUT[pgaway-1]+="$(field throughput <<<"$line") "
done
pg_start
sleep 2.5  # the desk connects again at its next card
load pg 1 10 >/dev/null
stop sqlite
stop pg
held=$(grep -c '张卡的发卡记录已写入' "$SCRATCH/pg/"*.LOG || true)

# Two desks on one fresh store.
psql_ -d postgres -c "create database orvdesks" >/dev/null
URI2="postgresql://postgres@127.0.0.1:$PGPORT/orvdesks"
desk deskA "$URI2"
desk deskB "$URI2"
start deskA
start deskB
load deskA 8 1000 >"$SCRATCH/a.out" &
la=$!
load deskB 8 1000 >"$SCRATCH/b.out"
wait $la
stop deskA
stop deskB
answered=$(( $(field requests <"$SCRATCH/a.out") + $(field requests <"$SCRATCH/b.out") ))
errors=$(( $(field errors <"$SCRATCH/a.out") + $(field errors <"$SCRATCH/b.out") ))
records=$(psql_ -d orvdesks -c "select count(*) from T_IssueCardRecord")
wrong=$(psql_ -d orvdesks -c "
  with o as (select RoomNo, IsCopy, LastCheckInTime,
                    row_number() over (partition by RoomNo order by xmin::text::bigint, ctid) as n
             from T_IssueCardRecord),
       c as (select o.*, (select n2.LastCheckInTime from o n2 where n2.RoomNo = o.RoomNo and not n2.IsCopy
                          and n2.n < o.n order by n2.n desc limit 1) as latest from o where IsCopy)
  select count(*) from c where latest is not null and LastCheckInTime <> latest")
copies=$(psql_ -d orvdesks -c "select count(*) from T_IssueCardRecord where IsCopy")

row() {  # label key
  printf '| %s | %s | %s | %s | %s |\n' "$1" "$(tr ' ' '\n' <<<"${P50[$2]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${P99[$2]}" | grep . | median)" "$(tr ' ' '\n' <<<"${MAX[$2]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${TPUT[$2]}" | grep . | median)"
}
echo "IssueCard, new and copy cards alike over 20 rooms, both record switches on; median of $ROUNDS rounds of $REQUESTS requests, SQLite and PostgreSQL taking turns."
echo
echo "| store | p50 (ms) | p99 (ms) | max (ms) | throughput (/s) |"
echo "|---|---|---|---|---|"
row "Client.mdb, 1 client" sqlite-1
row "PostgreSQL, 1 client" pg-1
row "PostgreSQL hung, 1 client (records held back)" pghung-1
row "Client.mdb, 8 clients" sqlite-8
row "PostgreSQL, 8 clients" pg-8
row "PostgreSQL hung, 8 clients (records held back)" pghung-8
row "PostgreSQL stopped, 1 client (records held back)" pgaway-1
echo
echo "One round trip to the server (pgbench, \`select 1\`, 1 client): $rtt ms on average; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "Held-back records written once the server was back: $held log line(s)."
echo
echo "Two desks, 8 clients each, 2,000 mixed cards over 20 rooms: $answered answered ($errors errors), $records records, $copies copies, $wrong copies whose start is not the latest new card's start for their room."
