#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build on both record store
# engines (SQLite, then a PostgreSQL server of its own), then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer. The fuzz targets run
# in between, so that the sanitizer suite's summary is what the run ends with.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The same suite on the server engine (every test but those of SQLite's own
# files and the server engine's own group, which the run above made), against
# a throw-away server and pooler that are stopped whatever happens.
pg_dir=$(mktemp -u /tmp/ziriz-suite-pg.XXXXXX)
trap 'scripts/pg_server.sh stop "$pg_dir" >/dev/null 2>&1 || true' EXIT
scripts/pg_server.sh start "$pg_dir" >/dev/null
pg_started=$(date +%s)
ZIRIZ_TEST_STORE=postgresql ZIRIZ_TEST_PG_DIR="$pg_dir" \
  ctest --test-dir build --output-on-failure -j"$jobs" -LE 'sqlite|postgresql'
echo "the suite on the server engine took $(($(date +%s) - pg_started)) s"
scripts/pg_server.sh stop "$pg_dir"
# Every fuzz target for a bounded time (about a minute, all at once).
scripts/fuzz.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZIRIZ_SANITIZE=ON -DZIRIZ_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"
if [ -x tests/hosts/run.sh ]; then tests/hosts/run.sh short build; fi  # the hosts bed (skips where namespaces are not allowed)
