#!/usr/bin/env bash
# The mkseries benchmark: a network split of 5000 stations x 1 year and of
# 200 stations x 30 years, the first run (every series new) against a
# second one over the series the first wrote.
#
#   bench/mkseries.sh            build in Release under build-bench/, generate, time
#   RUNS=9 bench/mkseries.sh     more pairs for a steadier median
#
# The two runs are timed in turns (first, second, first, second, ... after a
# warm-up pair); the figure is the median of the pairwise ratios second /
# first, which should be at most 1.2: replacing a series costs no more than
# writing it. Peak memory (the largest of either run) is held against three
# times the table's size plus 16 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
runs=${RUNS:-5}

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target mkseries alternate >/dev/null
mkseries=$build/programs/apps/mkseries

data=$build/data
work=$build/mkseries-work
mkdir -p "$data"
echo "machine: $(nproc) cores, load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-9s %5s %8s %9s | %8s %8s %6s %6s %6s | %9s %9s %6s\n' \
  stations years rows table_KiB first_ms second_ms ratio cpu target peak_KiB budget_KiB memory
for size in "5000 1" "200 30"; do
  set -- $size
  table=$data/network_$1x$2.csv
  [ -s "$table" ] || awk -v stations="$1" -v years="$2" -v first=1991 -f bench/make_table.awk >"$table"
  rm -rf "$work"
  mkdir -p "$work"
  options=(--date YYYYMMDD --columns "TX,TN,UG" --scale "0.1,0.1,1" --station STN
           --coverage coverage.csv "$table")
  # The first run writes into a folder of its own each time; the second
  # over the same series again.
  read -r _ first_ms _ second_ms _ ratio _ _ _ _ _ cpu_ratio _ first_peak _ second_peak < <(
    cd "$work" && "$build/alternate" "$runs" 1 \
      - /bin/sh -c 'exec "$0" "$@" "$(mktemp -d first.XXXXXX)/{station}.txt" 2>/dev/null' \
        "$mkseries" "${options[@]}" \
      -- - /bin/sh -c 'exec "$0" "$@" "second/{station}.txt" 2>/dev/null' "$mkseries" "${options[@]}")
  rows=$(($(wc -l <"$table") - 1))
  table_kib=$(($(stat -c %s "$table") / 1024))
  peak=$((first_peak > second_peak ? first_peak : second_peak))
  budget=$((3 * table_kib + 16 * 1024))
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "<=1.2" : ">1.2!" }')
  memory=$([ "$peak" -le "$budget" ] && echo ok || echo over)
  printf '%-9s %5s %8s %9s | %8s %8s %6s %6s %6s | %9s %9s %6s\n' "$1" "$2" "$rows" \
    "$table_kib" "$first_ms" "$second_ms" "$ratio" "$cpu_ratio" "$verdict" "$peak" "$budget" "$memory"
  rm -rf "$work"
done
echo
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
