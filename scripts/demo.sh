#!/usr/bin/env bash
# Sets up and builds the library, provisions a demo site in ./demo-site (the
# library, a request program beside it, its data folder) and runs the request
# program against it.
#
#   scripts/demo.sh --store postgresql
#
# does the same with the site's data in a PostgreSQL office database: a
# throw-away server and pooler (scripts/pg_server.sh) started for the run in
# a temporary folder, the site ./demo-site-postgresql made by
# `ziriz-admin init --store postgresql --connection ...`, and both stopped
# and removed when the request program has run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  if [ $# -ne 2 ] || [ "$1" != --store ] || [ "$2" != postgresql ]; then
    echo "usage: $0 [--store postgresql]" >&2
    exit 2
  fi
  scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target ziriz ziriz-admin request_demo ziriz-postgresql
  site=demo-site-postgresql
  rm -rf "$site"  # a fresh site each run
  mkdir -p "$site"
  cp -P build/libziriz.so* build/libziriz-postgresql.so "$site/"
  cp build/request_demo "$site/"
  # Under /tmp: the server's account must reach the folder, and its socket
  # path stays short.
  server=$(mktemp -d /tmp/ziriz-demo-pg.XXXXXX)
  rmdir "$server"
  trap 'scripts/pg_server.sh stop "$server" >/dev/null 2>&1 || true' EXIT
  eval "$(scripts/pg_server.sh start "$server")"
  # The connection string names the pooler's socket, the database and the
  # role; the password is in the pgpass file that PGPASSFILE names.
  echo "connection: $ZIRIZ_PG_CONNECTION"
  build/ziriz-admin init --store postgresql --connection "$ZIRIZ_PG_CONNECTION" "$site"
  "$site/request_demo"
  exit 0
fi
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ziriz ziriz-admin request_demo
site=demo-site
rm -rf "$site"  # a fresh site each run
mkdir -p "$site"
cp -P build/libziriz.so* "$site/"
cp build/request_demo "$site/"
build/ziriz-admin init "$site"
"$site/request_demo"
