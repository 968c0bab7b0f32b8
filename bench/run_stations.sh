#!/usr/bin/env bash
# The network benchmark. run-stations --table on STATIONS stations of 30
# years, JOBS at a time, against a plain `xargs -P JOBS` loop that runs the
# same program on the same series: timed in alternating pairs after a
# warm-up pair, the figure is the median of the pairwise ratios (goal: at
# most 1.3). Then the check of a 40 000-line manifest, warm: the median of
# several runs of a manifest whose last line is refused, so that the whole
# check runs and nothing else (goal: under 1 s).
#
#   bench/run_stations.sh                 PAIRS=5 STATIONS=1000 JOBS=2
#   CHECK_ONLY=1 bench/run_stations.sh    the check alone
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
pairs=${PAIRS:-5}
stations=${STATIONS:-1000}
jobs=${JOBS:-2}
check_lines=40000

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
apps=$build/programs/apps
[ -x "$apps/run-stations" ] || { echo "bench: run-stations was not built (CLI11 and libcsv)" >&2; exit 1; }

work=$build/network
mkdir -p "$work/series" "$work/reports" "$work/loop" "$work/tmp"
# Month files go to a normal disk folder, not to a memory file system.
export TMPDIR=$work/tmp
cd "$work"
for ((i = 1; i <= stations; i++)); do
  [ -s "series/s$i.txt" ] || "$build/make_series" mirel 1991 30 "$i" "series/s$i.txt" 2>/dev/null
done
for ((i = 1; i <= stations; i++)); do
  printf 'series/s%d.txt\t1991\treports/s%d.report\n' "$i" "$i"
done >stations.tsv
# The loop: one line of answers per station, a shell per station to give
# them to the program, as such a loop is written.
for ((i = 1; i <= stations; i++)); do
  printf 'series/s%d.txt loop/s%d.report 1991\n' "$i" "$i"
done >loop.args
cat >loop.sh <<SCRIPT
#!/bin/sh
exec xargs -P $jobs -L 1 sh -c 'printf "%s\\\\n%s\\\\n%s\\\\n" "\$1" "\$2" "\$3" | "\$0" >/dev/null' "$apps/mirel" <loop.args
SCRIPT
chmod +x loop.sh

echo "machine: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "${CHECK_ONLY:-}" ]; then
echo "$stations stations of 30 years, $jobs at a time, $pairs pairs after a warm-up pair"
read -r _ loop_ms _ run_ms _ ratio _ low _ high _ cpu_ratio _ _ _ _ < <(
  "$build/alternate" "$pairs" 1 - ./loop.sh -- - "$apps/run-stations" --table network.csv mirel stations.tsv "$jobs")
[ "$(grep -c . network.csv)" = $((stations * 12 + 1)) ] || { echo "bench: the table is not whole" >&2; exit 1; }
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "within 1.3x" : "ABOVE 1.3x" }')
printf 'xargs -P loop %.0f ms, run-stations --table %.0f ms: ratio %s (min %s, max %s, cpu %s), %s\n' \
  "$loop_ms" "$run_ms" "$ratio" "$low" "$high" "$cpu_ratio" "$verdict"
fi

# The check: the stations' series read many times over, a report each, and
# a last line with a bad year.
for ((i = 1; i <= check_lines - 1; i++)); do
  printf 'series/s%d.txt\t1991\treports/c%d.report\tc%d\n' $((i % stations + 1)) "$i" "$i"
done >check.tsv
printf 'series/s1.txt\tyear\treports/last.report\n' >>check.tsv
times=()
cpu_times=()
for run in 0 1 2 3 4 5; do
  status=0
  /usr/bin/time -f '%e %U %S' -o check.time "$apps/run-stations" mirel check.tsv 2>check.err || status=$?
  if [ "$status" != 2 ] || ! grep -q "check.tsv:$check_lines: the first year" check.err; then
    echo "bench: the check did not refuse the last line: $(tail -n 2 check.err)" >&2
    exit 1
  fi
  [ "$run" = 0 ] && continue  # the first run warms the cache
  # (time says first that the status was not 0)
  read -r wall user system < <(tail -n 1 check.time)
  times+=("$(awk -v s="$wall" 'BEGIN { printf "%d", s * 1000 }')")
  cpu_times+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
wall=$(median "${times[@]}")
cpu=$(median "${cpu_times[@]}")
verdict=$([ "$wall" -lt 1000 ] && echo "under 1 s" || echo "NOT under 1 s")
echo "check of a $check_lines-line manifest: median ${wall} ms ($verdict), processor ${cpu} ms, of ${#times[@]} warm runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
