#!/usr/bin/env bash
# The benchmark: both programs against two floors, on a 30-year and a
# 1000-year series: one read() of the input in 1 MiB blocks, and the file
# mapped whole (mmap); each parses every number once with std::from_chars.
#
#   bench/run.sh            build in Release under build-bench/, generate, time
#   RUNS_30=401 RUNS_1000=61 bench/run.sh    more pairs for steadier medians
#
# Each program is timed in turns with each floor (floor, program, floor,
# program, ... after warm-up pairs); the figure is the median of the pairwise
# ratios program / floor, start-up included (cpu: the same for processor
# time, a check on a loaded machine). Peak memory comes from
# /usr/bin/time -v and is held against 16 bytes per record plus 4 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
runs_30=${RUNS_30:-201}
runs_1000=${RUNS_1000:-31}

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing: apt-get install -y time" >&2
  exit 1
fi

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null

data=$build/data
work=$build/work
mkdir -p "$data" "$work/tmp"
# Month files go to a normal disk folder, not to a memory file system.
export TMPDIR=$work/tmp

# name  first year  years: the 1000 years from 2000 hold 243 leap days,
# 365 243 records, exactly what the programs need.
sizes=("30 1991" "1000 2000")
for program in mirel dew; do
  for size in "${sizes[@]}"; do
    read -r years first_year <<<"$size"
    series=$data/${program}_$years.txt
    [ -s "$series" ] || "$build/make_series" "$program" "$first_year" "$years" 20261216 "$series" 2>/dev/null
    printf '%s\n%s\n%s\n' "$series" "$work/${program}_$years.report" "$first_year" >"$data/${program}_$years.answers"
  done
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, load average before the run: $load"
echo
printf '%-6s %6s %8s | %8s %8s %6s %6s | %8s %8s %6s %6s %6s | %9s %9s %6s\n' \
  program years records read_ms prog_ms ratio cpu mmap_ms prog_ms ratio cpu target \
  peak_KiB budget_KiB memory
for program in mirel dew; do
  for size in "${sizes[@]}"; do
    read -r years _ <<<"$size"
    series=$data/${program}_$years.txt
    answers=$data/${program}_$years.answers
    records=$(wc -l <"$series")
    if [ "$years" -le 30 ]; then runs=$runs_30 target=2; else runs=$runs_1000 target=3; fi
    read -r _ floor_ms _ program_ms _ ratio _ _ _ _ _ cpu_ratio _ _ _ _ < <(
      "$build/alternate" "$runs" 3 - "$build/floor" "$series" -- "$answers" "$build/programs/apps/$program")
    read -r _ mmap_ms _ mmap_program_ms _ mmap_ratio _ _ _ _ _ mmap_cpu_ratio _ _ _ _ < <(
      "$build/alternate" "$runs" 3 - "$build/floor_mmap" "$series" -- "$answers" "$build/programs/apps/$program")
    peak=$(/usr/bin/time -v "$build/programs/apps/$program" <"$answers" 2>&1 >/dev/null |
           awk -F': ' '/Maximum resident set size/ {print $2}')
    budget=$(( (16 * records + 4 * 1024 * 1024) / 1024 ))
    verdict=$(awk -v r="$ratio" -v m="$mmap_ratio" -v t="$target" \
      'BEGIN { print (r <= t && m <= t) ? "<=" t "x" : ">" t "x!" }')
    memory=$([ "$peak" -le "$budget" ] && echo ok || echo over)
    printf '%-6s %6s %8s | %8s %8s %6s %6s | %8s %8s %6s %6s %6s | %9s %9s %6s\n' \
      "$program" "$years" "$records" "$floor_ms" "$program_ms" "$ratio" "$cpu_ratio" \
      "$mmap_ms" "$mmap_program_ms" "$mmap_ratio" "$mmap_cpu_ratio" "$verdict" \
      "$peak" "$budget" "$memory"
  done
done
echo
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
