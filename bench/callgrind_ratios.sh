#!/bin/sh
# Instructions per iteration, library beside raw SQLite, for the store_scale
# cases under callgrind (wall time on a shared machine is noisy). Each case
# runs twice with different iteration counts; the difference leaves out the
# set-up (fixture opens, statement preparation) that both runs share.
#   bench/callgrind_ratios.sh BUILD_DIR [SIZE...]   (default sizes: 10000)
# CASES="Lookup List" limits the cases (default: all five).
set -eu
bench="$1/bench/store_scale_bench"
shift
sizes="${*:-10000}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Ir and iterations of one run of benchmark $1 at min_time $2.
measure() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="*$(echo "$1" | cut -d/ -f1)*" \
    "$bench" --benchmark_filter="^$1\$" --benchmark_min_time="$2" --benchmark_out="$out/csv" \
    --benchmark_out_format=csv >/dev/null 2>&1
  ir=$(grep -E '^(summary|totals):' "$out/cg" | head -1 | awk '{print $2}')
  it=$(grep "^\"$1\"" "$out/csv" | cut -d, -f2)
  echo "$ir $it"
}
per_iteration() {
  a=$(measure "$1" 0.05)
  b=$(measure "$1" 0.5)
  echo "$a $b" | awk '{ if ($4 == $2) print $3 / $4; else print ($3 - $1) / ($4 - $2) }'
}
printf '%-22s %14s %14s %8s\n' case raw library ratio
for n in $sizes; do
  for c in ${CASES:-Lookup OpenFirst List Group Cycle}; do
    raw=$(per_iteration "Raw_$c/$n")
    lib=$(per_iteration "Lib_$c/$n")
    printf '%-22s %14.0f %14.0f %7.2fx\n' "$c/$n" "$raw" "$lib" "$(echo "$lib $raw" | awk '{print $1 / $2}')"
  done
done
