#!/bin/sh
# Instructions per iteration, library beside raw SQLite, for the store_scale
# cases under callgrind (wall time on a shared machine is noisy). Each case
# runs twice for a fixed number of iterations in one round
# (ZIRIZ_BENCH_ITERATIONS); the difference leaves out the set-up (fixture
# opens, statement preparation, the first reads of the file) that both runs
# share.
#   bench/callgrind_ratios.sh BUILD_DIR [SIZE...]   (default sizes: 10000)
# CASES="Lookup List" limits the cases (default: all five).
set -eu
bench="$1/bench/store_scale_bench"
shift
sizes="${*:-10000}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Ir of one run of benchmark $1 for $2 iterations.
measure() {
  ZIRIZ_BENCH_ITERATIONS="$2" valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    --toggle-collect="*$(echo "$1" | cut -d/ -f1)*" "$bench" --benchmark_filter="^$1/" >/dev/null 2>&1
  grep -E '^(summary|totals):' "$out/cg" | head -1 | awk '{print $2}'
}
# Iterations of the two runs: few for the listings, more for single requests.
counts() {
  case "$1" in
    List | Group) echo "2 5" ;;
    Cycle) echo "20 80" ;;
    *) echo "100 400" ;;
  esac
}
per_iteration() {
  set -- "$1" $(counts "$2")
  a=$(measure "$1" "$2")
  b=$(measure "$1" "$3")
  echo "$a $b $2 $3" | awk '{ print ($2 - $1) / ($4 - $3) }'
}
printf '%-22s %14s %14s %8s\n' case raw library ratio
for n in $sizes; do
  for c in ${CASES:-Lookup OpenFirst List Group Cycle}; do
    raw=$(per_iteration "Raw_$c/$n" "$c")
    lib=$(per_iteration "Lib_$c/$n" "$c")
    printf '%-22s %14.0f %14.0f %7.2fx\n' "$c/$n" "$raw" "$lib" "$(echo "$lib $raw" | awk '{print $1 / $2}')"
  done
done
