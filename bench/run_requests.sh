#!/bin/bash
# Every request case, through the library beside raw SQLite, on a site as an
# office holds it; prints a table of library/raw ratios.
#   bench/run_requests.sh BUILD_DIR
# Environment:
#   ZIRIZ_BENCH_SIZES   fixture sizes (default 1000; the figures of the
#                       notes: "10000 100000 1000000")
#   ZIRIZ_BENCH_ROUNDS  interleaved rounds of the whole-process timing (default 9)
#   ZIRIZ_BENCH_CASES   cases to run (default: all)
#   ZIRIZ_BENCH_CHECK_ONLY=1  only the check that both sides fill the same bytes
#   ZIRIZ_BENCH_CALLGRIND=1   also instructions per request process under callgrind
#   ZIRIZ_BENCH_TEXT_ORDER=FILE  instead of timing, run every case (and a
#                       process that only loads the library) under callgrind
#                       on the first size and write the linker script that
#                       gathers the functions they run (src/request_text.ld)
#   TMPDIR              where fixtures are cached (one per size and fixture builder)
# A case first runs once on each side with every filled record written field
# by field (writes: the rows they stored, read back) and stops the script when
# the two differ. Then:
#   process   one request process (fork, exec, the request, exit), median
#             wall time of ROUNDS interleaved rounds, library/raw
#   in-proc   the same request repeated in one process (Google Benchmark)
#   maxrss    peak memory of one request process, library/raw
# and for user_day also 16 request processes at once (requests per second).
set -euo pipefail
build=$(cd "$1" && pwd)
bench="$build/bench"
sizes=${ZIRIZ_BENCH_SIZES:-1000}
rounds=${ZIRIZ_BENCH_ROUNDS:-9}
all_cases="mail_append board_append mail_first50 tasks_by_due status_info day_owner day_office user_day"
cases=${ZIRIZ_BENCH_CASES:-$all_cases}
cache="${TMPDIR:-/tmp}/ziriz-request-fixtures"
work=$(mktemp -d "${TMPDIR:-/tmp}/ziriz-requests.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Fixtures are kept per build of what makes them (the builder carries the
# library, and so the schema, that provisions them).
builder_id=$(md5sum "$bench/request_fixture" | cut -c1-12)
mkdir -p "$cache"

# The fixture of size $1, built once per builder and size.
fixture() {
  local dir="$cache/$builder_id-$1"
  if [ ! -e "$dir/complete" ]; then
    echo "building the fixture of size $1 in $dir" >&2
    local building="$dir.building.$$"
    "$bench/request_fixture" "$building" "$1" >&2
    if ! mv -T "$building" "$dir" 2>/dev/null; then rm -rf "$building"; fi  # another run made it meanwhile
  fi
  echo "$dir"
}

# A fresh copy of fixture $1 as site $2, with the programs and the library
# beside its data as a deployment installs them.
site() {
  rm -rf "$2"
  cp -a "$1" "$2"
  rm -f "$2/complete"
  cp -L "$build/libziriz.so.1" "$2/"
  cp "$bench/request_lib" "$bench/request_raw" "$bench/request_bench" "$bench/load_library" "$bench/load_sqlite" "$2/"
}

# The column that holds the time of the call, left out of the comparison of
# the rows a writing case stored.
now_column='読出日'

check_case() {  # $1 fixture, $2 case
  local a="$work/check-lib" b="$work/check-raw"
  site "$1" "$a"
  local out_a out_b
  case "$2" in
    mail_append | board_append)
      site "$1" "$b"
      { "$a/request_lib" "$2" && "$b/request_raw" "$2"; } >/dev/null || { echo "$2: a request failed" >&2; return 1; }
      local db
      [ "$2" = mail_append ] && db="data/USER/taro/ziriz.u" || db="data/Board/news/ziriz.u"
      local cols
      cols=$(sqlite3 "$a/$db" "SELECT group_concat('\"' || name || '\"', ', ') FROM pragma_table_info('メール') WHERE name <> '$now_column'")
      local where="1"
      [ "$2" = mail_append ] && where="ID = (SELECT max(ID) FROM メール)"
      out_a=$(sqlite3 -line "$a/$db" "SELECT $cols FROM メール WHERE $where ORDER BY ID")
      out_b=$(sqlite3 -line "$b/$db" "SELECT $cols FROM メール WHERE $where ORDER BY ID")
      ;;
    *)
      out_a=$("$a/request_lib" "$2" --check) || { echo "$2: the library's request failed" >&2; return 1; }
      out_b=$("$a/request_raw" "$2" --check) || { echo "$2: the raw request failed" >&2; return 1; }
      ;;
  esac
  if [ "$out_a" != "$out_b" ]; then
    echo "$2: the library and raw SQLite fill different bytes (< library, > raw):" >&2
    diff <(echo "$out_a") <(echo "$out_b") | head -20 >&2
    return 1
  fi
  echo "$2: same bytes ($(echo "$out_a" | grep -c '' ) lines)" >&2
}

# Instructions of one request process under callgrind.
instructions() {
  local out="$work/callgrind.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
  grep -E '^(summary|totals):' "$out" | head -1 | awk '{print $2}'
}

# The functions the request cases run, gathered by the library's link.
if [ -n "${ZIRIZ_BENCH_TEXT_ORDER:-}" ]; then
  fx=$(fixture "$(echo "$sizes" | awk '{print $1}')")
  s="$work/site"
  runs=()
  for c in $cases load; do
    site "$fx" "$s"
    program=("$s/request_lib" "$c")
    [ "$c" = load ] && program=("$s/load_library")
    valgrind --tool=callgrind --dump-instr=yes --compress-strings=no --compress-pos=no \
      --callgrind-out-file="$work/order-$c.out" "${program[@]}" >/dev/null 2>&1
    runs+=("$c=$work/order-$c.out")
  done
  python3 "$(dirname "$0")/text_order.py" "$s/libziriz.so.1" "$ZIRIZ_BENCH_TEXT_ORDER" "${runs[@]}"
  exit 0
fi

printf '%-14s %8s | %9s %9s %6s | %9s %9s %6s | %7s %7s %5s%s\n' case size "lib ms" "raw ms" "proc" \
  "lib us" "raw us" "inproc" "lib kB" "raw kB" "rss" "${ZIRIZ_BENCH_CALLGRIND:+ | callgrind}"
for n in $sizes; do
  fx=$(fixture "$n")
  for c in $cases; do
    check_case "$fx" "$c"
    [ -n "${ZIRIZ_BENCH_CHECK_ONLY:-}" ] && continue
    s="$work/site"
    site "$fx" "$s"
    read -r wa wb ratio ra rb < <("$bench/request_timer" "$rounds" 1 1 "$s/request_lib" "$c" -- "$s/request_raw" "$c")
    inproc=$("$s/request_bench" --benchmark_filter="^(lib|raw)/$c\$" --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | grep '_median"' |
      awk -F, '{gsub(/"/, "", $1); split($1, p, "/"); t[p[1]] = $3} END {printf "%.1f %.1f %.2f\n", t["lib"], t["raw"], t["lib"] / t["raw"]}')
    read -r ia ib iratio <<<"$inproc"
    cg=""
    if [ -n "${ZIRIZ_BENCH_CALLGRIND:-}" ]; then
      ca=$(instructions "$s/request_lib" "$c")
      cb=$(instructions "$s/request_raw" "$c")
      cg=$(awk -v a="$ca" -v b="$cb" 'BEGIN {printf " | %.0fk / %.0fk = %.2fx", a / 1000, b / 1000, a / b}')
    fi
    printf '%-14s %8s | %9.2f %9.2f %5.2fx | %9s %9s %5sx | %7s %7s %4.2fx%s\n' "$c" "$n" \
      "$(echo "$wa" | awk '{print $1 / 1000}')" "$(echo "$wb" | awk '{print $1 / 1000}')" "$ratio" \
      "$ia" "$ib" "$iratio" "$ra" "$rb" "$(awk -v a="$ra" -v b="$rb" 'BEGIN {print a / b}')" "$cg"
    if [ "$c" = user_day ]; then
      per=20
      read -r wa wb ratio _ _ < <("$bench/request_timer" "$rounds" 16 "$per" "$s/request_lib" "$c" -- "$s/request_raw" "$c")
      awk -v a="$wa" -v b="$wb" -v r="$ratio" -v n="$n" -v k=$((16 * per)) \
        'BEGIN {printf "%-14s %8s | 16 processes at once: library %.0f, raw %.0f requests/s, %.2fx the time\n", "user_day x16", n, k / a * 1e6, k / b * 1e6, r}'
    fi
  done
done
[ -n "${ZIRIZ_BENCH_CHECK_ONLY:-}" ] && exit 0
# What loading the library adds to a process's start, beside SQLite alone.
fx=$(fixture "$(echo "$sizes" | awk '{print $1}')")
s="$work/site"
site "$fx" "$s"
read -r wa wb ratio ra rb < <("$bench/request_timer" "$rounds" 1 20 "$s/load_library" -- "$s/load_sqlite")
relocations() { LD_DEBUG=statistics "$1" 2>&1 | awk '/final number of relocations:/ {n += $NF} END {print n}'; }
printf '%-14s %8s | %9.3f %9.3f %5.2fx | relocations %s against %s | %7s %7s %4.2fx\n' "load only" "-" \
  "$(echo "$wa" | awk '{print $1 / 20000}')" "$(echo "$wb" | awk '{print $1 / 20000}')" "$ratio" \
  "$(relocations "$s/load_library")" "$(relocations "$s/load_sqlite")" "$ra" "$rb" "$(awk -v a="$ra" -v b="$rb" 'BEGIN {print a / b}')"
