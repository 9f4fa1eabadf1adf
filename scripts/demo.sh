#!/usr/bin/env bash
# Sets up and builds the library, provisions a demo site in ./demo-site (the
# library, a request program beside it, its data folder) and runs the request
# program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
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
