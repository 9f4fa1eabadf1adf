#!/bin/bash
# The server engine beside the SQLite engine (the same C calls, the same
# run) and beside libpq alone, on the office of the request benchmarks:
# bench/run_requests.sh's fixture as a SQLite site, and the same rows copied
# into a throw-away PostgreSQL server (scripts/pg_server.sh) reached through
# its local pgbouncer over the unix socket. Prints a table of times and
# ratios.
#   bench/engines/run_engines.sh BUILD_DIR
# Environment:
#   ZIRIZ_BENCH_SIZES    fixture sizes (default 10000; the figures of the
#                        notes: "10000 100000 1000000")
#   ZIRIZ_BENCH_ROUNDS   interleaved rounds of the whole-process timing
#                        (default 15)
#   TMPDIR               where the SQLite fixtures are cached (shared with
#                        bench/run_requests.sh)
# Rows (each a median; ratios are the server engine's over the other side):
#   user_day process   a whole request process (fork, exec, dbOpen, the user
#                      hanako by name among the users, her day of schedules,
#                      dbClose, exit): PostgreSQL (peer login to the pooler)
#                      over SQLite; the same with a SCRAM login; the library
#                      over libpq alone doing the fewest statements
#   user_day cycle     the same request repeated in one long-lived process
#   mail page          the first 50 mails of an inbox, in one process
#   per row            a row of a listing of 200 mails, beside libpq doing
#                      one round trip a row
#   booking unit       a schedule added with a facility (clash test and both
#                      rows under the lock), beside libpq sending the same
#                      work as one pipeline
#   booking x16        16 processes booking the same slots of one facility:
#                      bookings per second, stored bookings, the processes'
#                      finishing times (first / median / last)
#   round trips        statements sent by one user_day request process and
#                      by one booking unit (strace)
#   load               what loading the module adds to a process's start, and
#                      libpq alone, and libssl+libcrypto alone (what a libpq
#                      without Kerberos and LDAP would load)
# Both sides of user_day and of the mail page first run once with every
# filled record written field by field; the script stops when they differ.
set -euo pipefail
build=$(cd "$1" && pwd)
bench="$build/bench"
src=$(cd "$(dirname "$0")/../.." && pwd)
sizes=${ZIRIZ_BENCH_SIZES:-10000}
rounds=${ZIRIZ_BENCH_ROUNDS:-15}
cache="${TMPDIR:-/tmp}/ziriz-request-fixtures"
# Under /tmp: the server's account must reach it, its socket path stays short.
work=$(mktemp -d /tmp/ziriz-engines.XXXXXX)
chmod 0755 "$work"
trap '"$src/scripts/pg_server.sh" stop "$work/pg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# A web host's pooler checks a server connection every 30 s at most
# (pgbouncer's default), not at every hand-over as the tests' pooler does.
ZIRIZ_PG_POOLER_CHECK_DELAY=30 "$src/scripts/pg_server.sh" start "$work/pg" >/dev/null
eval "$("$src/scripts/pg_server.sh" env "$work/pg")"
[ -n "${ZIRIZ_PG_PEER_CONNECTION:-}" ] || { echo "run_engines.sh: the server has no peer role" >&2; exit 1; }

builder_id=$(md5sum "$bench/request_fixture" | cut -c1-12)
mkdir -p "$cache"
fixture() {  # the SQLite fixture of size $1, built once per builder and size
  local dir="$cache/$builder_id-$1"
  if [ ! -e "$dir/complete" ]; then
    echo "building the fixture of size $1 in $dir" >&2
    local building="$dir.building.$$"
    "$bench/request_fixture" "$building" "$1" >&2
    if ! mv -T "$building" "$dir" 2>/dev/null; then rm -rf "$building"; fi
  fi
  echo "$dir"
}

programs() {  # the programs and libraries beside a site's data, as deployed
  cp -L "$build/libziriz.so.1" "$build/libziriz-postgresql.so" "$1/"
  cp "$bench/request_lib" "$bench/engine_cases" "$bench/pg_raw" "$1/"
}

sqlite_site() {  # $1 fixture, $2 site
  rm -rf "$2"
  cp -a "$1" "$2"
  rm -f "$2/complete"
  programs "$2"
}

pg_site() {  # $1 fixture, $2 site: a new database of the server, the fixture's rows
  local connection
  connection=$("$src/scripts/pg_server.sh" newdb "$work/pg" peer)
  rm -rf "$2"
  mkdir -p "$2"
  "$build/ziriz-admin" init "$2" --store postgresql --connection "$connection" >/dev/null
  # The same password scrambling as the SQLite site, so both fill the same bytes.
  sed -i '/^PasswordScrambleKey=/d' "$2/ziriz.conf"
  grep '^PasswordScrambleKey=' "$1/ziriz.conf" >>"$2/ziriz.conf"
  echo "copying the fixture into $connection" >&2
  "$bench/pg_fixture" "$1" "$2"
  programs "$2"
}

same_bytes() {  # $1 case: both engines fill the same records
  local a b
  a=$("$pg/request_lib" "$1" --check) || { echo "$1: the server engine's request failed" >&2; exit 1; }
  b=$("$sq/request_lib" "$1" --check) || { echo "$1: the SQLite engine's request failed" >&2; exit 1; }
  if [ "$a" != "$b" ]; then
    echo "$1: the engines fill different bytes (< server, > SQLite):" >&2
    diff <(echo "$a") <(echo "$b") | head -20 >&2
    exit 1
  fi
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Medians over interleaved runs of in-process figures: $1 runs, then the
# commands A and B (each a quoted command line printing one number).
interleaved() {
  local n=$1 a=$2 b=$3 i ta="" tb=""
  for ((i = 0; i < n; ++i)); do
    ta+="$($a)"$'\n'
    tb+="$($b)"$'\n'
  done
  echo "$(printf '%s' "$ta" | median) $(printf '%s' "$tb" | median)"
}

row() {  # name size a b unit: a line with the ratio a/b
  awk -v n="$1" -v s="$2" -v a="$3" -v b="$4" -v u="$5" -v w="$6" \
    'BEGIN {printf "%-22s %8s | %10.3f %10.3f %-3s | %6.2fx  %s\n", n, s, a, b, u, a / b, w}'
}

sends() {  # sendto calls of a command line
  strace -f -c -e trace=sendto "$@" 2>&1 >/dev/null | awk '$NF == "sendto" {print $4}'
}

printf '%-22s %8s | %10s %10s %-3s | %7s  %s\n' figure size server other unit ratio "(other side)"
for n in $sizes; do
  fx=$(fixture "$n")
  sq="$work/sqlite-$n"
  pg="$work/pg-$n"
  sqlite_site "$fx" "$sq"
  pg_site "$fx" "$pg"
  # The same office through a SCRAM login to the pooler (the role with a password).
  scram="$work/scram-$n"
  cp -a "$pg" "$scram"
  sed -i "s/ user=[^ ]*/ user=ziriz/" "$scram/ziriz.conf"
  same_bytes user_day
  same_bytes mail_first50

  read -r a b ratio _ < <("$bench/request_timer" "$rounds" 1 1 "$pg/request_lib" user_day -- "$sq/request_lib" user_day)
  row "user_day process" "$n" "$(echo "$a" | awk '{print $1 / 1000}')" "$(echo "$b" | awk '{print $1 / 1000}')" ms "SQLite"
  read -r a b ratio _ < <("$bench/request_timer" "$rounds" 1 1 "$scram/request_lib" user_day -- "$sq/request_lib" user_day)
  row "  with a SCRAM login" "$n" "$(echo "$a" | awk '{print $1 / 1000}')" "$(echo "$b" | awk '{print $1 / 1000}')" ms "SQLite"
  read -r a b ratio _ < <("$bench/request_timer" "$rounds" 1 1 "$pg/request_lib" user_day -- "$pg/pg_raw" user_day)
  row "  beside libpq" "$n" "$(echo "$a" | awk '{print $1 / 1000}')" "$(echo "$b" | awk '{print $1 / 1000}')" ms "libpq alone"

  read -r a b < <(interleaved 5 "$pg/request_lib user_day --repeat 200" "$sq/request_lib user_day --repeat 200")
  row "user_day cycle" "$n" "$(echo "$a" | awk '{print $1 / 1e6}')" "$(echo "$b" | awk '{print $1 / 1e6}')" ms "SQLite"
  read -r a b < <(interleaved 5 "$pg/request_lib user_day --repeat 200" "$pg/pg_raw user_day --repeat 200")
  row "  beside libpq" "$n" "$(echo "$a" | awk '{print $1 / 1e6}')" "$(echo "$b" | awk '{print $1 / 1000}')" ms "libpq alone"
  read -r a b < <(interleaved 5 "$pg/request_lib mail_first50 --repeat 50" "$sq/request_lib mail_first50 --repeat 50")
  row "mail page (50 rows)" "$n" "$(echo "$a" | awk '{print $1 / 1e6}')" "$(echo "$b" | awk '{print $1 / 1e6}')" ms "SQLite"
  read -r a b < <(interleaved 5 "$pg/engine_cases rows 200" "$pg/pg_raw rows 200")
  row "per row" "$n" "$a" "$b" us "libpq, a round trip a row"
  read -r c _ < <(interleaved 1 "$sq/engine_cases rows 200" "true")
  row "  beside SQLite" "$n" "$a" "$c" us "SQLite"

  read -r a b < <(interleaved 5 "$pg/engine_cases book 50" "$sq/engine_cases book 50")
  row "booking unit" "$n" "$(echo "$a" | awk '{print $1 / 1000}')" "$(echo "$b" | awk '{print $1 / 1000}')" ms "SQLite"
  read -r c _ < <(interleaved 5 "$pg/pg_raw book 50" "true")
  row "  beside libpq" "$n" "$(echo "$a" | awk '{print $1 / 1000}')" "$(echo "$c" | awk '{print $1 / 1000}')" ms "libpq, one pipeline"
  read -r pr ps p1 pm pl < <("$pg/engine_cases" book_race 16 40)
  read -r sr ss s1 sm sl < <("$sq/engine_cases" book_race 16 40)
  row "booking x16 (per s)" "$n" "$pr" "$sr" "/s" "SQLite"
  printf '%-22s %8s | stored %s / %s of 40 slots; finished after ms: server %s / %s / %s, SQLite %s / %s / %s\n' \
    "  spread" "$n" "$ps" "$ss" "$p1" "$pm" "$pl" "$s1" "$sm" "$sl"

  rt_day=$(sends "$pg/request_lib" user_day)
  rt_raw=$(sends "$pg/pg_raw" user_day)
  rt_10=$(sends "$pg/engine_cases" book 10)
  rt_20=$(sends "$pg/engine_cases" book 20)
  printf '%-22s %8s | user_day process %s (libpq alone %s); booking unit %s (the listing before it included)\n' \
    "round trips" "$n" "$rt_day" "$rt_raw" "$(((rt_20 - rt_10) / 10))"
done

load() {  # what loading $2 adds to a process's start, beside one loading nothing
  local a b
  read -r a b _ < <("$bench/request_timer" "$rounds" 1 20 "$bench/load_module" "$2" -- "$bench/load_module")
  awk -v n="$1" -v a="$a" -v b="$b" \
    'BEGIN {printf "%-22s %8s | %10.3f %10.3f ms  | (a process loading nothing: the second figure)\n", n, "-", (a - b) / 20000, b / 20000}'
}
load "load: the module" "$pg/libziriz-postgresql.so"
load "load: libpq alone" libpq.so.5
load "load: libssl+libcrypto" libssl.so.3
