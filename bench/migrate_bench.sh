#!/bin/bash
# Times ziriz-admin migrate of an office of USERS users and USERS x ROWS memo
# rows, both ways, beside pg_dump + pg_restore of the same office database.
#
#   bench/migrate_bench.sh BUILD PGDIR [USERS [ROWS]]
#
# BUILD is a build folder (ziriz-admin, bench/migrate_seed), PGDIR a folder
# where scripts/pg_server.sh started a server. Whole-process wall times.
set -euo pipefail
build=$(cd "$1" && pwd)
pgdir=$2
users=${3:-1000}
rows=${4:-1000}
here=$(cd "$(dirname "$0")/.." && pwd)
pg="$here/scripts/pg_server.sh"
admin="$build/ziriz-admin"
eval "$("$pg" env "$pgdir")"
work=$(mktemp -d /tmp/migrate-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

"$admin" init "$work/src" >/dev/null
echo "seed: $(seconds "$build/bench/migrate_seed" "$work/src" "$users" "$rows") s ($users users, $((users * rows)) rows)"
du -sh "$work/src/data" | sed 's/^/files: /'

server=$("$pg" newdb "$pgdir")
"$admin" init "$work/server" --store postgresql --connection "$server" >/dev/null
echo "migrate files -> server: $(seconds "$admin" migrate --no-progress "$work/src" "$work/server") s"
echo "migrate server -> files: $(seconds "$admin" migrate --no-progress "$work/server" "$work/back") s"

copy=$("$pg" newdb "$pgdir")
echo "pg_dump (custom): $(seconds pg_dump --format=custom --file="$work/office.dump" --dbname="$server") s"
echo "pg_restore: $(seconds pg_restore --single-transaction --no-owner --dbname="$copy" "$work/office.dump") s"
echo "backup (server site): $(seconds "$admin" backup --no-progress "$work/server" "$work/backup") s"
for c in "$server" "$copy"; do "$pg" dropdb "$pgdir" "$(echo "$c" | sed "s/.*dbname=\([^ ]*\).*/\1/")" >/dev/null 2>&1 || true; done
