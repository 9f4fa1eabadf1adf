#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer. The fuzz targets run
# in between, so that the sanitizer suite's summary is what the run ends with.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# Every fuzz target for a bounded time (about a minute, all at once).
scripts/fuzz.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZIRIZ_SANITIZE=ON -DZIRIZ_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"
if [ -x tests/hosts/run.sh ]; then tests/hosts/run.sh short build; fi  # the hosts bed (skips where namespaces are not allowed)
