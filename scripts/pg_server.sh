#!/usr/bin/env bash
# A throw-away PostgreSQL 15 server and a pgbouncer in transaction pooling
# mode in one folder, for the tests and the demo:
#
#   scripts/pg_server.sh start DIR   initdb in DIR, start both, print the env
#   scripts/pg_server.sh env DIR     print the env of a started DIR
#   scripts/pg_server.sh stop DIR    stop both and remove DIR
#   scripts/pg_server.sh newdb DIR [peer]   make an empty database, print
#                                    its connection string (through the
#                                    pooler; with peer, as the peer role)
#   scripts/pg_server.sh dropdb DIR NAME   remove that database
#   scripts/pg_server.sh halt DIR    stop the server at once, as a crash
#                                    would (pg_ctl -m immediate); the pooler
#                                    stays
#   scripts/pg_server.sh resume DIR  start a halted server again
#
# The env (shell exports) gives ZIRIZ_PG_CONNECTION, the libpq connection
# string of the pooler (no password in it), ZIRIZ_PG_SERVER, the same
# straight to the server, and PGPASSFILE, a 0600 pgpass file holding the
# role's password. Both listen on unix sockets only, in DIR/run (reachable by
# every account; the data stays the server account's).
#
# Two ways into the pooler: the role ziriz with its password (SCRAM, checked
# against the server's own secret and passed on), and a role named after the
# account that ran `start` (ZIRIZ_PG_PEER_CONNECTION), let in by the pooler
# on its unix socket for that account only (peer: the kernel names the
# connecting account, no password is sent or checked), as a web host's
# request processes reach their local pooler. The pooler logs that role into
# the server with SCRAM, from the password kept in its own 0600 user list. The server keeps the
# settings the library relies on: fsync and synchronous_commit on, idle
# transactions ended, TCP keepalives.
#
# The pooler checks a server connection before every hand-over
# (server_check_delay 0), so that tests that stop the server meet no stale
# connection; ZIRIZ_PG_POOLER_CHECK_DELAY sets another delay (the
# benchmarks use pgbouncer's default, 30 s, as a web host's pooler has it).
#
# PostgreSQL refuses to run as root: as root the servers run as the system
# account ziriz-test (made when missing), otherwise as the caller.
set -euo pipefail

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
ACCOUNT=ziriz-test
ROLE=ziriz
SERVER_PORT=5432
POOLER_PORT=6432
MARKER=.ziriz-pg-server
# The peer role: the caller's account name, when it is a plain one.
PEER_ROLE=$(id -un)
case "$PEER_ROLE" in "$ROLE" | *[!a-z0-9_-]* | [!a-z_]*) PEER_ROLE= ;; esac

usage() {
  echo "usage: $0 start DIR | stop DIR | env DIR | newdb DIR [peer] | dropdb DIR NAME | halt DIR | resume DIR" >&2
  exit 2
}

[ $# -eq 2 ] || { [ $# -eq 3 ] && { [ "$1" = dropdb ] || { [ "$1" = newdb ] && [ "$3" = peer ]; }; }; } || usage
command=$1
dir=$2
name=${3:-}
case "$dir" in /*) ;; *) dir="$(pwd)/$dir" ;; esac
dir=${dir%/}

# Runs a command as the server account.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$ACCOUNT" -- "$@"
  else
    "$@"
  fi
}

print_env() {
  local run="$dir/run"
  echo "export ZIRIZ_PG_CONNECTION='host=$run port=$POOLER_PORT dbname=$ROLE user=$ROLE connect_timeout=5'"
  echo "export ZIRIZ_PG_SERVER='host=$run port=$SERVER_PORT dbname=$ROLE user=$ROLE connect_timeout=5'"
  echo "export PGPASSFILE='$dir/pgpass'"
  if [ -f "$dir/pgbouncer/peer-role" ]; then
    echo "export ZIRIZ_PG_PEER_CONNECTION='host=$run port=$POOLER_PORT dbname=$ROLE user=$(cat "$dir/pgbouncer/peer-role") connect_timeout=5'"
  fi
}

stop_all() {
  if [ -f "$dir/pgbouncer/pgbouncer.pid" ]; then
    local pid
    pid=$(cat "$dir/pgbouncer/pgbouncer.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case "$command" in
  start)
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
      echo "$0: $dir exists and is not empty" >&2
      exit 1
    fi
    [ -x "$PG_BIN/initdb" ] || { echo "$0: no PostgreSQL 15 in $PG_BIN (scripts/setup.sh installs it)" >&2; exit 1; }
    command -v pgbouncer >/dev/null || { echo "$0: no pgbouncer (scripts/setup.sh installs it)" >&2; exit 1; }
    if [ "$(id -u)" -eq 0 ] && ! id "$ACCOUNT" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$ACCOUNT"
    fi
    mkdir -p "$dir"
    touch "$dir/$MARKER"
    mkdir -p "$dir/data" "$dir/run" "$dir/pgbouncer"
    if [ "$(id -u)" -eq 0 ]; then
      chown "$ACCOUNT:" "$dir/data" "$dir/run" "$dir/pgbouncer"
    fi
    chmod 0700 "$dir/data" "$dir/pgbouncer"
    chmod 0755 "$dir" "$dir/run"
    if ! as_server test -w "$dir/run"; then
      echo "$0: the account $ACCOUNT cannot reach $dir (a folder above it is closed to it)" >&2
      rm -rf "$dir"
      exit 1
    fi
    trap 'stop_all; rm -rf "$dir"' ERR

    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    # The client's password file, the caller's own and 0600 as libpq wants it.
    (umask 077 && printf '%s:*:*:%s:%s\n' "$dir/run" "$ROLE" "$password" >"$dir/pgpass")
    pwfile="$dir/pgbouncer/initdb.pw"
    (umask 077 && printf '%s\n' "$password" >"$pwfile")
    [ "$(id -u)" -eq 0 ] && chown "$ACCOUNT:" "$pwfile"

    as_server "$PG_BIN/initdb" -D "$dir/data" -U "$ROLE" --pwfile="$pwfile" -E UTF8 --locale=C \
      --auth-local=scram-sha-256 --auth-host=reject >"$dir/pgbouncer/initdb.log" 2>&1
    rm -f "$pwfile"
    cat >>"$dir/data/postgresql.conf" <<EOF
# Throw-away server of the tests.
listen_addresses = ''
unix_socket_directories = '$dir/run'
unix_socket_permissions = 0777
port = $SERVER_PORT
password_encryption = 'scram-sha-256'
fsync = on
synchronous_commit = on
full_page_writes = on
idle_in_transaction_session_timeout = '60s'
tcp_keepalives_idle = 10
tcp_keepalives_interval = 5
tcp_keepalives_count = 3
tcp_user_timeout = 15000
max_connections = 120
shared_buffers = '64MB'
logging_collector = off
log_min_messages = warning
EOF
    as_server "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w -t 30 start >/dev/null
    export PGPASSFILE="$dir/pgpass"
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
      -c "CREATE DATABASE $ROLE" >/dev/null
    # The pooler checks clients against the server's own SCRAM secret and
    # logs into the server with the client's proof: no password kept there.
    secret=$("$PG_BIN/psql" -X -A -t "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
      -c "SELECT rolpassword FROM pg_authid WHERE rolname = '$ROLE'")
    (umask 077 && printf '"%s" "%s"\n' "$ROLE" "$secret" >"$dir/pgbouncer/userlist.txt")
    # The peer role: its password only in the pooler's user list (the pooler
    # needs it to log in to the server; the role's clients never send one).
    hba="local all $ROLE scram-sha-256"
    if [ -n "$PEER_ROLE" ]; then
      peer_password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
      "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
        >/dev/null <<SQL
CREATE ROLE "$PEER_ROLE" LOGIN PASSWORD '$peer_password';
GRANT ALL ON DATABASE $ROLE TO "$PEER_ROLE";
SQL
      (umask 077 && printf '"%s" "%s"\n' "$PEER_ROLE" "$peer_password" >>"$dir/pgbouncer/userlist.txt")
      hba="local all $PEER_ROLE peer
$hba"
      echo "$PEER_ROLE" >"$dir/pgbouncer/peer-role"
    fi
    printf '%s\n' "$hba" >"$dir/pgbouncer/pgbouncer_hba.conf"
    cat >"$dir/pgbouncer/pgbouncer.ini" <<EOF
[databases]
* = host=$dir/run port=$SERVER_PORT

[pgbouncer]
listen_addr =
listen_port = $POOLER_PORT
unix_socket_dir = $dir/run
unix_socket_mode = 0777
auth_type = hba
auth_hba_file = $dir/pgbouncer/pgbouncer_hba.conf
auth_file = $dir/pgbouncer/userlist.txt
pool_mode = transaction
max_client_conn = 400
default_pool_size = 40
max_db_connections = 80
server_reset_query =
server_check_delay = ${ZIRIZ_PG_POOLER_CHECK_DELAY:-0}
; a request waits for a server connection a bounded time (pgbouncer's
; default is two minutes), and a server that is back is tried again soon
query_wait_timeout = 10
server_login_retry = 1
logfile = $dir/pgbouncer/pgbouncer.log
pidfile = $dir/pgbouncer/pgbouncer.pid
EOF
    [ "$(id -u)" -eq 0 ] && chown "$ACCOUNT:" "$dir/pgbouncer/userlist.txt" "$dir/pgbouncer/pgbouncer.ini" \
      "$dir/pgbouncer/pgbouncer_hba.conf"
    as_server pgbouncer -d -q "$dir/pgbouncer/pgbouncer.ini"
    for _ in $(seq 100); do
      [ -S "$dir/run/.s.PGSQL.$POOLER_PORT" ] && break
      sleep 0.05
    done
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$POOLER_PORT dbname=$ROLE user=$ROLE" \
      -c "SELECT 1" >/dev/null
    if [ -n "$PEER_ROLE" ]; then
      "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$POOLER_PORT dbname=$ROLE user=$PEER_ROLE" \
        -c "SELECT 1" >/dev/null
    fi
    trap - ERR
    print_env
    ;;
  env)
    [ -f "$dir/$MARKER" ] || { echo "$0: no server in $dir" >&2; exit 1; }
    print_env
    ;;
  newdb)
    [ -f "$dir/$MARKER" ] || { echo "$0: no server in $dir" >&2; exit 1; }
    export PGPASSFILE="$dir/pgpass"
    db="z$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
      -c "CREATE DATABASE $db" >/dev/null
    user=$ROLE
    if [ -n "$name" ]; then
      [ -f "$dir/pgbouncer/peer-role" ] || { echo "$0: the server in $dir has no peer role" >&2; exit 1; }
      user=$(cat "$dir/pgbouncer/peer-role")
      "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
        -c "GRANT ALL ON DATABASE $db TO \"$user\"" >/dev/null
    fi
    echo "host=$dir/run port=$POOLER_PORT dbname=$db user=$user connect_timeout=5"
    ;;
  dropdb)
    [ -f "$dir/$MARKER" ] || { echo "$0: no server in $dir" >&2; exit 1; }
    case "$name" in z[0-9a-f]*) ;; *) echo "$0: $name is not a database of newdb" >&2; exit 1 ;; esac
    export PGPASSFILE="$dir/pgpass"
    "$PG_BIN/psql" -X -q "host=$dir/run port=$SERVER_PORT dbname=postgres user=$ROLE" \
      -c "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null
    ;;
  halt)
    [ -f "$dir/$MARKER" ] || { echo "$0: no server in $dir" >&2; exit 1; }
    as_server "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  resume)
    [ -f "$dir/$MARKER" ] || { echo "$0: no server in $dir" >&2; exit 1; }
    as_server "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w -t 30 start >/dev/null
    ;;
  stop)
    if [ ! -e "$dir" ]; then exit 0; fi
    [ -f "$dir/$MARKER" ] || { echo "$0: $dir is not a folder of this script; left alone" >&2; exit 1; }
    stop_all
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
