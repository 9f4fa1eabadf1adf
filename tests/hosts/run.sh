#!/usr/bin/env bash
# The hosts bed: one office served by two web hosts, on one machine.
#
#   tests/hosts/run.sh [short|long] [BUILD_DIR]
#
# Every host is a network namespace: web1 and web2 (a pgbouncer per database
# server and the library's request processes), db (PostgreSQL 15, the
# primary) and standby (a synchronous streaming standby), joined by a bridge
# in a namespace of its own. Link-local addresses only and no route: nothing
# leaves these namespaces, and nothing outside reaches them. Loads from both
# web hosts (8 request processes each) run over every family's writes and the
# units, then the faults: a web host cut off from the databases and healed,
# a request process killed (and one frozen) while it holds a unit lock, the
# database server killed and restarted, the primary killed and the standby
# promoted. Afterwards every acknowledged change is checked, the office's
# rules and its integrity (ziriz-admin check), and the figures are printed
# as a table. Whatever happens, every server stops and every namespace goes.
#
# short (the test script's) takes about two minutes; long, about ten. Skipped
# with a line saying why where the machine does not allow it (not root, no
# namespaces, no nftables or no PostgreSQL).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-short}
build=${2:-$root/build}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
ACCOUNT=ziriz-test
PREFIX=zhosts
NET=169.254.26
HOSTS=(web1 web2 db standby)
declare -A ADDR=([web1]=$NET.11 [web2]=$NET.12 [db]=$NET.21 [standby]=$NET.22)
WRITERS=8

case "$mode" in
  short) PHASE=4 CUT=6 FROZEN=6 CALLS=300 ;;
  long) PHASE=20 CUT=15 FROZEN=15 CALLS=1500 ;;
  *) echo "usage: $0 [short|long] [BUILD_DIR]" >&2; exit 2 ;;
esac

skip() {
  echo "hosts bed: skipped: $*"
  exit 0
}

LOAD=$build/tests/hosts/ziriz_host_load
ADMIN=$build/ziriz-admin
[ "$(id -u)" -eq 0 ] || skip "it needs root (network namespaces)"
command -v ip >/dev/null || skip "no ip (iproute2)"
command -v nft >/dev/null || skip "no nft (scripts/setup.sh installs nftables)"
command -v pgbouncer >/dev/null || skip "no pgbouncer"
[ -x "$PG_BIN/initdb" ] || skip "no PostgreSQL 15 in $PG_BIN"
[ -x "$LOAD" ] && [ -x "$ADMIN" ] || skip "no $LOAD (built with the PostgreSQL engine)"
probe=$PREFIX-probe-$$
ip netns add "$probe" 2>/dev/null || skip "this machine does not allow network namespaces"
if ! ip -n "$probe" link add probe0 type bridge 2>/dev/null ||
  ! ip netns exec "$probe" nft add table bridge probe 2>/dev/null; then
  ip netns del "$probe"
  skip "bridges or nftables are not allowed in a network namespace here"
fi
ip netns del "$probe"

# A bed left by a run that was killed outright: its namespaces go, unless
# something still runs in them (another run).
for ns in $(ip netns list | awk '{print $1}' | grep "^$PREFIX-" || true); do
  if [ -n "$(ip netns pids "$ns")" ]; then
    echo "hosts bed: the namespace $ns is in use (another run?): stopped" >&2
    exit 1
  fi
  ip netns del "$ns"
done

if ! id "$ACCOUNT" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$ACCOUNT"
fi

BED=$(mktemp -d /tmp/hosts-bed.XXXXXX)
chmod 0755 "$BED"
load_pids=()

in_ns() {
  local host=$1
  shift
  ip netns exec "$PREFIX-$host" "$@"
}
as_account() { runuser -u "$ACCOUNT" -- "$@"; }

cleanup() {
  local status=$?
  set +e
  if [ $status -ne 0 ]; then
    # What the hosts logged, for the failure's reader.
    for log in "$BED"/web*/site/Log/Error.log "$BED"/web*/pgbouncer-*/pgbouncer.log "$BED"/*/server.log; do
      [ -s "$log" ] && { echo "== ${log#$BED/}"; tail -n 15 "$log"; } >&2
    done
  fi
  # ZIRIZ_HOSTS_HOLD=SECONDS keeps the bed up that long at its end, to look at.
  if [ -n "${ZIRIZ_HOSTS_HOLD:-}" ]; then
    echo "hosts bed: held in $BED for $ZIRIZ_HOSTS_HOLD s" >&2
    sleep "$ZIRIZ_HOSTS_HOLD"
  fi
  for pid in "${load_pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  for pidfile in "$BED"/*/pgbouncer-*/pgbouncer.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  for host in db standby; do
    if [ -f "$BED/$host/data/postmaster.pid" ]; then
      in_ns "$host" runuser -u "$ACCOUNT" -- "$PG_BIN/pg_ctl" -D "$BED/$host/data" -m immediate -w stop >/dev/null 2>&1
    fi
  done
  sleep 0.2
  # Whatever still runs in the bed's namespaces was started by this script.
  for host in "${HOSTS[@]}" br; do
    for pid in $(ip netns pids "$PREFIX-$host" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  done
  for host in "${HOSTS[@]}" br; do ip netns del "$PREFIX-$host" 2>/dev/null; done
  rm -rf "$BED"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { "$LOAD" now; }
elapsed_ms() { echo $((($2 - $1) / 1000000)); }
secret() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# ---- The network: a bridge, one link per host, no route anywhere else -----------

ip netns add "$PREFIX-br"
ip -n "$PREFIX-br" link set lo up
ip -n "$PREFIX-br" link add br0 type bridge
ip -n "$PREFIX-br" link set br0 up
for host in "${HOSTS[@]}"; do
  ip netns add "$PREFIX-$host"
  ip -n "$PREFIX-$host" link set lo up
  ip -n "$PREFIX-br" link add "$host" type veth peer name eth0 netns "$PREFIX-$host"
  ip -n "$PREFIX-br" link set "$host" master br0 up
  ip -n "$PREFIX-$host" addr add "${ADDR[$host]}/24" dev eth0
  ip -n "$PREFIX-$host" link set eth0 up
done
# The bridge's filter: empty (everything passes) until a fault cuts a host.
ip netns exec "$PREFIX-br" nft -f - <<EOF
table bridge bed {
  chain forward { type filter hook forward priority 0; policy accept; }
}
EOF
cut_off() {
  ip netns exec "$PREFIX-br" nft add rule bridge bed forward iifname "$1" drop
  ip netns exec "$PREFIX-br" nft add rule bridge bed forward oifname "$1" drop
}
heal() { ip netns exec "$PREFIX-br" nft flush chain bridge bed forward; }

# ---- The database host: PostgreSQL on its bridge address only -------------------

app_password=$(secret)
replication_password=$(secret)
mkdir -p "$BED/db/data" "$BED/db/run" "$BED/standby/data" "$BED/standby/run"
chown "$ACCOUNT:" "$BED/db/data" "$BED/db/run" "$BED/standby/data" "$BED/standby/run"
chmod 0700 "$BED/db/data" "$BED/standby/data"
(umask 077 && printf '%s\n' "$app_password" >"$BED/db/initdb.pw")
chown "$ACCOUNT:" "$BED/db/initdb.pw"
as_account "$PG_BIN/initdb" -D "$BED/db/data" -U ziriz --pwfile="$BED/db/initdb.pw" -E UTF8 --locale=C \
  --auth-local=scram-sha-256 --auth-host=reject >"$BED/db/initdb.log" 2>&1
rm -f "$BED/db/initdb.pw"

# The settings the bed runs with (README: "Several web hosts"): the primary
# waits for the standby's flush before a commit answers.
server_settings() {
  cat <<EOF
listen_addresses = '$1'
port = 5432
unix_socket_directories = '$2'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
fsync = on
synchronous_commit = on
full_page_writes = on
wal_level = replica
max_wal_senders = 4
wal_keep_size = '256MB'
hot_standby = on
synchronous_standby_names = '$3'
idle_in_transaction_session_timeout = '5s'
tcp_keepalives_idle = 5
tcp_keepalives_interval = 2
tcp_keepalives_count = 3
tcp_user_timeout = 10000
wal_sender_timeout = '10s'
wal_receiver_timeout = '10s'
max_connections = 100
shared_buffers = '64MB'
logging_collector = off
log_min_messages = warning
EOF
}
# Synchronous once the standby streams (a commit waits for it from then on).
server_settings "${ADDR[db]}" "$BED/db/run" "" >>"$BED/db/data/postgresql.conf"
cat >"$BED/db/data/pg_hba.conf" <<EOF
# The office's database: the web hosts only, with SCRAM; the standby's
# replication; the administrator on this host's socket.
local   all          ziriz                         scram-sha-256
host    ziriz        ziriz       ${ADDR[web1]}/32  scram-sha-256
host    ziriz        ziriz       ${ADDR[web2]}/32  scram-sha-256
host    replication  replicator  ${ADDR[standby]}/32  scram-sha-256
host    replication  replicator  ${ADDR[db]}/32  scram-sha-256
EOF
chown "$ACCOUNT:" "$BED/db/data/pg_hba.conf"

start_server() {
  in_ns "$1" runuser -u "$ACCOUNT" -- "$PG_BIN/pg_ctl" -D "$BED/$1/data" -l "$BED/$1/server.log" -w -t 60 start >/dev/null
}
stop_server() {
  in_ns "$1" runuser -u "$ACCOUNT" -- "$PG_BIN/pg_ctl" -D "$BED/$1/data" -m immediate -w stop >/dev/null
}
touch "$BED/db/server.log" "$BED/standby/server.log"
chown "$ACCOUNT:" "$BED/db/server.log" "$BED/standby/server.log"
start_server db

(umask 077 && printf '%s:*:*:ziriz:%s\n' "$BED/db/run" "$app_password" >"$BED/db/pgpass.admin")
sql() { # HOST SQL: as the administrator, on that host's socket
  in_ns "$1" env PGPASSFILE="$BED/db/pgpass.admin" "$PG_BIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 \
    "host=$BED/$1/run port=5432 dbname=${3:-postgres} user=ziriz" -c "$2"
}
(umask 077 && printf '%s:*:*:ziriz:%s\n' "$BED/standby/run" "$app_password" >>"$BED/db/pgpass.admin")
in_ns db env PGPASSFILE="$BED/db/pgpass.admin" "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 \
  "host=$BED/db/run port=5432 dbname=postgres user=ziriz" >/dev/null <<EOF
CREATE DATABASE ziriz;
SET password_encryption = 'scram-sha-256';
CREATE ROLE replicator WITH REPLICATION LOGIN PASSWORD '$replication_password';
EOF

# ---- The standby: a base backup, streaming, synchronous ---------------------------

(umask 077 && printf '%s:5432:replication:replicator:%s\n' "${ADDR[db]}" "$replication_password" \
  >"$BED/standby/pgpass")
chown "$ACCOUNT:" "$BED/standby/pgpass"
in_ns standby runuser -u "$ACCOUNT" -- env PGPASSFILE="$BED/standby/pgpass" "$PG_BIN/pg_basebackup" \
  -h "${ADDR[db]}" -U replicator -D "$BED/standby/data" -X stream -c fast -R >/dev/null
# Its own address; no synchronous standby of its own once promoted (it runs
# alone until a new standby is attached); its name, as the primary waits for it.
server_settings "${ADDR[standby]}" "$BED/standby/run" "" >>"$BED/standby/data/postgresql.conf"
echo "primary_conninfo = 'host=${ADDR[db]} port=5432 user=replicator passfile=$BED/standby/pgpass application_name=standby'" \
  >>"$BED/standby/data/postgresql.auto.conf"
chown "$ACCOUNT:" "$BED/standby/data/postgresql.conf" "$BED/standby/data/postgresql.auto.conf"
start_server standby
sql db "ALTER SYSTEM SET synchronous_standby_names = 'standby'" >/dev/null
sql db "SELECT pg_reload_conf()" >/dev/null
for _ in $(seq 100); do
  [ "$(sql db "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'")" = sync ] && break
  sleep 0.1
done
[ "$(sql db "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'")" = sync ] ||
  { echo "hosts bed: the standby does not replicate synchronously" >&2; exit 1; }

# ---- The web hosts: a pgbouncer per database server, a site folder -------------------

scram=$(sql db "SELECT rolpassword FROM pg_authid WHERE rolname = 'ziriz'")
scramble_key=$(head -c 10 /dev/urandom | od -An -tx1 | tr -d ' \n')
for host in web1 web2; do
  mkdir -p "$BED/$host/run" "$BED/$host/site/data/USER" "$BED/$host/site/data/Board" "$BED/$host/site/Log"
  chown "$ACCOUNT:" "$BED/$host/run"
  port=6432
  for server in db standby; do
    dir=$BED/$host/pgbouncer-$server
    mkdir -p "$dir"
    (umask 077 && printf '"ziriz" "%s"\n' "$scram" >"$dir/userlist.txt")
    cat >"$dir/pgbouncer.ini" <<EOF
[databases]
ziriz = host=${ADDR[$server]} port=5432 dbname=ziriz

[pgbouncer]
listen_addr =
listen_port = $port
unix_socket_dir = $BED/$host/run
unix_socket_mode = 0777
auth_type = scram-sha-256
auth_file = $dir/userlist.txt
admin_users = ziriz
pool_mode = transaction
max_client_conn = 200
default_pool_size = 20
server_reset_query =
server_check_delay = 0
server_connect_timeout = 3
server_login_retry = 1
query_wait_timeout = 5
tcp_keepalive = 1
tcp_keepidle = 5
tcp_keepintvl = 2
tcp_keepcnt = 3
tcp_user_timeout = 10000
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
EOF
    chown -R "$ACCOUNT:" "$dir"
    chmod 0700 "$dir"
    in_ns "$host" runuser -u "$ACCOUNT" -- pgbouncer -d -q "$dir/pgbouncer.ini"
    port=$((port + 1))
  done
  # The request programs' password file (their account's, 0600), and the
  # site's description: both poolers, the writable server wins.
  (umask 077 && printf '%s:*:*:ziriz:%s\n' "$BED/$host/run" "$app_password" >"$BED/$host/pgpass")
  (umask 077 && cat >"$BED/$host/site/ziriz.conf" <<EOF
Store=postgresql
StoreConnection=host=$BED/$host/run,$BED/$host/run port=6432,6433 dbname=ziriz user=ziriz target_session_attrs=read-write connect_timeout=5
PasswordScrambleKey=$scramble_key
EOF
  )
done
for host in web1 web2; do
  for _ in $(seq 100); do
    [ -S "$BED/$host/run/.s.PGSQL.6432" ] && [ -S "$BED/$host/run/.s.PGSQL.6433" ] && break
    sleep 0.05
  done
done
on_web() { # HOST COMMAND...: a request program on that web host
  local host=$1
  shift
  in_ns "$host" env PGPASSFILE="$BED/$host/pgpass" "$@"
}
# bouncer_lookup HOST LIST KEY VALUE WANTED: in the SHOW LIST of the host's
# pooler of the primary, the WANTED column of the row whose KEY is VALUE.
bouncer_lookup() {
  on_web "$1" "$PG_BIN/psql" -X -q -A -F '|' "host=$BED/$1/run port=6432 dbname=pgbouncer user=ziriz" \
    -c "SHOW $2" 2>/dev/null |
    awk -F'|' -v k="$3" -v v="$4" -v w="$5" 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
      c[k] && $c[k] == v { print $c[w]; exit }'
}

# The isolation the bed promises: a web host reaches the database server,
# the database server's socket is refused to anything else.
on_web web1 "$PG_BIN/psql" -X -q -A -t "host=$BED/web1/run port=6432 dbname=ziriz user=ziriz" -c "SELECT 1" >/dev/null
if in_ns standby env PGPASSFILE="$BED/db/pgpass.admin" PGCONNECT_TIMEOUT=3 "$PG_BIN/psql" -X -q -A -t \
  "host=${ADDR[db]} port=5432 dbname=ziriz user=ziriz" -c "SELECT 1" >/dev/null 2>&1; then
  echo "hosts bed: the database admits a host that is not a web host" >&2
  exit 1
fi
for host in "${HOSTS[@]}" br; do
  [ -z "$(ip -n "$PREFIX-$host" route show default)" ] ||
    { echo "hosts bed: $host has a route out of the bed" >&2; exit 1; }
done

on_web web1 "$LOAD" seed "$BED/web1/site" >/dev/null

# ---- Loads and faults ----------------------------------------------------------------

phase_number=0
declare -a rows=()

# start_loads MIX SECONDS HOST...: 8 writers on each host, in the background.
start_loads() {
  local mix=$1 seconds=$2
  shift 2
  phase_number=$((phase_number + 1))
  load_pids=()
  for host in "$@"; do
    local first=$((phase_number * 16))
    [ "$host" = web2 ] && first=$((first + 8))
    on_web "$host" "$LOAD" run "$BED/$host/site" "$first" "$WRITERS" "$CALLS" "$seconds" "$mix" \
      "$BED/journal.$phase_number.$host" >"$BED/load.$phase_number.$host.log" 2>&1 &
    load_pids+=($!)
  done
}
wait_loads() {
  local failed=0
  for pid in "${load_pids[@]}"; do wait "$pid" || failed=1; done
  load_pids=()
  [ $failed -eq 0 ] || { echo "hosts bed: a load ended with a failure" >&2; cat "$BED"/load.$phase_number.*.log >&2; exit 1; }
}
# row NAME HOST [T0 T1]: the figures of the last phase's journal of HOST.
row() {
  local name=$1 host=$2
  shift 2
  rows+=("$name|$host|$("$LOAD" figures "$BED/journal.$phase_number.$host" "$@")")
}
say() { echo "hosts bed: $*"; }

# Throughput: one web host, then two; the mixed load, then changes that
# never wait for each other.
for mix in all own; do
  start_loads "$mix" "$PHASE" web1
  wait_loads
  row "$mix: one web host" web1
  start_loads "$mix" "$PHASE" web1 web2
  wait_loads
  row "$mix: two web hosts" web1
  row "$mix: two web hosts" web2
done

# A web host cut off from the database servers, then healed.
start_loads all $((PHASE + CUT)) web1 web2
sleep 2
cut_off web1
t0=$(now)
sleep "$CUT"
t1=$(now)
heal
say "web1 cut off for $(elapsed_ms "$t0" "$t1") ms"
wait_loads
row "web1 cut off" web1 "$t0" "$t1"
row "web1 cut off" web2 "$t0" "$t1"

# A request process of web1 that holds a unit lock (an exclusive advisory
# lock of a backend serving web1), found through web1's pooler, frozen, then
# killed or let go after a while. The observer reaches the server straight.
(umask 077 && printf '%s:5432:ziriz:ziriz:%s\n%s:*:*:ziriz:%s\n' "${ADDR[db]}" "$app_password" "$BED/web1/run" \
  "$app_password" >"$BED/web1/pgpass.observer")
unit_fault() { # kill|freeze SECONDS: prints "PID T0 T1"
  in_ns web1 env PGPASSFILE="$BED/web1/pgpass.observer" "$LOAD" unit-fault "$1" "$2" \
    "host=${ADDR[db]} port=5432 dbname=ziriz user=ziriz" "host=$BED/web1/run port=6432 dbname=pgbouncer user=ziriz" \
    "${ADDR[web1]}"
}

start_loads units $((PHASE + 3)) web1 web2
sleep 1
faulted=$(unit_fault kill 20) || { echo "hosts bed: FAILED: no unit lock of web1 caught, or its lock not freed" >&2; exit 1; }
read -r pid t0 t1 <<<"$faulted"
say "request process $pid of web1 killed holding a unit lock: the lock freed after $(elapsed_ms "$t0" "$t1") ms"
wait_loads
row "web1 process killed in a unit" web2 "$t0" "$t1"

start_loads units $((PHASE + FROZEN)) web1 web2
sleep 1
faulted=$(unit_fault freeze "$FROZEN") ||
  { echo "hosts bed: FAILED: no unit lock of web1 caught, or its lock not freed while frozen" >&2; exit 1; }
read -r pid t0 t1 <<<"$faulted"
say "request process $pid of web1 frozen $FROZEN s holding a unit lock: the lock freed after $(elapsed_ms "$t0" "$t1") ms"
wait_loads
row "web1 process frozen in a unit" web2 "$t0" "$t1"
row "web1 process frozen in a unit" web1 "$t0" "$t1"

# The database server killed and started again.
start_loads all $((PHASE + 6)) web1 web2
sleep 2
stop_server db
t0=$(now)
sleep 1
start_server db
t1=$(now)
say "database server killed and restarted in $(elapsed_ms "$t0" "$t1") ms"
wait_loads
row "database killed, restarted" web1 "$t0" "$t1"
row "database killed, restarted" web2 "$t0" "$t1"
for _ in $(seq 100); do
  [ "$(sql db "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'")" = sync ] && break
  sleep 0.1
done

# The primary killed for good, the standby promoted.
start_loads all $((PHASE + 8)) web1 web2
sleep 2
stop_server db
t0=$(now)
in_ns standby runuser -u "$ACCOUNT" -- "$PG_BIN/pg_ctl" -D "$BED/standby/data" -w -t 60 promote >/dev/null
t1=$(now)
say "primary killed, standby promoted in $(elapsed_ms "$t0" "$t1") ms"
wait_loads
row "primary killed, standby promoted" web1 "$t0" "$t1"
row "primary killed, standby promoted" web2 "$t0" "$t1"

# ---- Checks: every acknowledged change, the office's rules and integrity ------------

journals=("$BED"/journal.*)
set +e
check_out=$(on_web web1 "$LOAD" check "$BED/web1/site" "${journals[@]}")
check_status=$?
admin_out=$(on_web web1 "$ADMIN" check "$BED/web1/site" 2>&1)
admin_status=$?
set -e

# One web host on the SQLite engine, the same load.
sqlite_site=$BED/sqlite-site
mkdir -p "$sqlite_site"
"$LOAD" seed "$sqlite_site" >/dev/null
phase_number=$((phase_number + 1))
"$LOAD" run "$sqlite_site" 0 "$WRITERS" "$CALLS" "$PHASE" all "$BED/journal.$phase_number.sqlite" >/dev/null
row "all: one host, SQLite" sqlite
phase_number=$((phase_number + 1))
"$LOAD" run "$sqlite_site" 16 "$WRITERS" "$CALLS" "$PHASE" own "$BED/journal.$phase_number.sqlite" >/dev/null
row "own: one host, SQLite" sqlite

# ---- The table ----------------------------------------------------------------------

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }
echo
printf '%-32s %-6s %8s %8s %7s %8s %8s %8s %9s %9s %9s\n' run host requests acked refused 'req/s' 'med ms' \
  'p99 ms' 'wait ms' 'outage' 'recover'
for r in "${rows[@]}"; do
  IFS='|' read -r name host figs <<<"$r"
  printf '%-32s %-6s %8s %8s %7s %8s %8s %8s %9s %9s %9s\n' "$name" "$host" "$(field "$figs" requests)" \
    "$(field "$figs" acknowledged)" "$(field "$figs" refused)" "$(field "$figs" rps)" "$(field "$figs" median_ms)" \
    "$(field "$figs" p99_ms)" "$(field "$figs" longest_wait_ms)" "$(field "$figs" outage_ms)" \
    "$(field "$figs" recover_ms)"
  longest_op=$(field "$figs" longest_op)
  [ -z "$longest_op" ] || printf '%-39s the longest wait: %s\n' '' "${longest_op//_/ }"
done
ratio() { # the rows of one host and of two hosts
  local one two
  one=$(field "${rows[$1]}" rps)
  two=$(awk -v a="$(field "${rows[$2]}" rps)" -v b="$(field "${rows[$3]}" rps)" 'BEGIN { printf "%.1f", a + b }')
  echo "throughput, $4: one web host $one req/s, two web hosts $two req/s (ratio $(awk -v a="$one" -v b="$two" \
    'BEGIN { printf "%.2f", b / a }'))"
}
ratio 0 1 2 "every op"
ratio 3 4 5 "changes of rows of their own"
echo "wait ms: the longest a request took among those the fault met; outage: from the fault until the first"
echo "acknowledged request begun after it; recover: the same from the fault's end (heal, restart, promotion)."
echo
echo "$check_out" | tail -20
echo "ziriz-admin check: $(echo "$admin_out" | tail -3)"
if [ $check_status -ne 0 ] || [ $admin_status -ne 0 ]; then
  echo "hosts bed: FAILED"
  exit 1
fi
echo "hosts bed: passed in $SECONDS s"
