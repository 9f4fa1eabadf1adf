#!/usr/bin/env bash
# A whole request process and a long-lived cycle on both engines, the same C
# calls: a SQLite site and a PostgreSQL site (a throw-away server and pooler
# started here, SCRAM through the pooler) with USERS users each.
#   bench/engines_request_cycle.sh [BUILD_DIR] [USERS] [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
users=${2:-10000}
cycles=${3:-300}
work=$(mktemp -d /tmp/ziriz-engines-XXXXXX)
chmod 0755 "$work"
trap 'scripts/pg_server.sh stop "$work/pg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
eval "$(scripts/pg_server.sh start "$work/pg")"
connection=$(scripts/pg_server.sh newdb "$work/pg")
for engine in sqlite postgresql; do
  site="$work/$engine"
  mkdir -p "$site"
  cp -P "$build"/libziriz.so* "$site/"
  cp "$build/libziriz-postgresql.so" "$build/request_process" "$site/"
  if [ "$engine" = sqlite ]; then
    "$build/ziriz-admin" init "$site"
  else
    "$build/ziriz-admin" init "$site" --store postgresql --connection "$connection"
  fi
  "$site/request_process" seed "$users"
  printf '%-10s ' "$engine"
  "$site/request_process" run "$users" "$cycles"
done
