#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ZIRIZ_FUZZ=ON, in build-fuzz/) and runs
# every target at once, each for a bounded time on a copy of its seed corpus
# (fuzz/corpus/<surface>/) with its dictionary. Fails when any target reports
# a failed check, a crash, a leak, a sanitizer error or a timeout; the input
# that did it is kept in build-fuzz/artifacts/ (add it to the corpus with the
# fix, and the test suite replays it from then on).
#   FUZZ_SECONDS   run time of each target (default 60)
#   FUZZ_JOBS      processes per target sharing its corpus (default 1;
#                  libFuzzer's -jobs and -workers)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ZIRIZ_FUZZ=ON scripts/setup.sh
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZIRIZ_FUZZ=ON -DZIRIZ_TESTS=OFF -DZIRIZ_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers

# The targets' sites and corpus copies live in memory where there is some:
# they write files at every run.
parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
work=$(mktemp -d "$parent/ziriz-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$root/build-fuzz/artifacts
mkdir -p "$artifacts"

surfaces=()
pids=()
for corpus in fuzz/corpus/*/; do
  surface=$(basename "$corpus")
  surfaces+=("$surface")
  mkdir -p "$work/$surface"
  cp -r "$corpus" "$work/$surface/corpus"
  options=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
           -artifact_prefix="$artifacts/$surface-")
  [ -f "fuzz/$surface.dict" ] && options+=(-dict="$root/fuzz/$surface.dict")
  [ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
  # With -jobs every process logs to fuzz-N.log in the current folder.
  (cd "$work/$surface" && TMPDIR=$work ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    exec "$root/build-fuzz/fuzz/${surface}_fuzzer" "${options[@]}" corpus >run.log 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!surfaces[@]}"; do
  surface=${surfaces[$i]}
  # The parent of -jobs copies its jobs' logs into its own.
  logs=("$work/$surface/run.log")
  [ "$jobs" -gt 1 ] && logs=("$work/$surface"/fuzz-*.log)
  if wait "${pids[$i]}"; then
    runs=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{n += $1} END {print n + 0}')
    cov=$(cat "${logs[@]}" | grep -o 'cov: [0-9]*' | awk '$2 > m {m = $2} END {print m + 0}')
    echo "fuzz $surface: $runs runs ($((runs / seconds / jobs)) a second in each of $jobs), cov: $cov, no failure"
  else
    failed=1
    echo "fuzz $surface: FAILED" >&2
    for log in "${logs[@]}"; do
      if grep -q -E 'ERROR|fuzz check|Test unit' "$log"; then tail -n 40 "$log" >&2; fi
    done
  fi
done
[ "$failed" = 0 ] || { echo "inputs that failed are in $artifacts" >&2; exit 1; }
