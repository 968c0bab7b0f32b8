#!/usr/bin/env bash
# The network benchmark. run-stations --table on networks of 1, 20, 200 and
# 1000 stations of 30 years, JOBS at a time, timed in alternating pairs
# after a warm-up pair against
#   - one direct run of the program (1 station): at most 30 ms more;
#   - a plain `xargs -P JOBS` loop that runs the same program on the same
#     series through a shell (20 stations and more): at most 1.0 times it;
#   - run-stations as it was at 104e851 (20 stations and more): at most 1.0
#     times it.
# Each figure is the median of the pairwise ratios (or differences). Then
# the check of a 40 000-line manifest, warm: the median of several runs of a
# manifest whose last line is refused, so that the whole check runs and
# nothing else (goal: under 1 s).
#
#   bench/run_stations.sh                 PAIRS=5 SIZES="1 20 200 1000" JOBS=2
#   CHECK_ONLY=1 bench/run_stations.sh    the check alone
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
pairs=${PAIRS:-5}
sizes=${SIZES:-1 20 200 1000}
jobs=${JOBS:-2}
baseline=104e851
check_lines=40000
stations=0
for size in $sizes; do [ "$size" -gt "$stations" ] && stations=$size; done
[ "$stations" -gt 0 ] || stations=1000

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
apps=$build/programs/apps
[ -x "$apps/run-stations" ] || { echo "bench: run-stations was not built (CLI11 and libcsv)" >&2; exit 1; }

work=$build/network
mkdir -p "$work/series" "$work/reports" "$work/loop" "$work/tmp"
# Month files go to a normal disk folder, not to a memory file system.
export TMPDIR=$work/tmp
for ((i = 1; i <= stations; i++)); do
  [ -s "$work/series/s$i.txt" ] || "$build/make_series" mirel 1991 30 "$i" "$work/series/s$i.txt" 2>/dev/null
done

echo "machine: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "${CHECK_ONLY:-}" ]; then
  # run-stations of the baseline, built once from its own sources.
  base=$build/baseline
  if [ ! -x "$base/build/programs/apps/run-stations" ]; then
    rm -rf "$base" && mkdir -p "$base/src"
    git -C "$root" archive "$baseline" | tar -x -C "$base/src"
    cmake -S "$base/src/bench" -B "$base/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base/build" --target run-stations mirel -j2 >/dev/null
  fi
  cd "$work"
  printf 'series/s1.txt\nloop/direct.report\n1991\n' >direct.answers
  echo "networks of 30-year series, $jobs at a time, $pairs pairs after a warm-up pair"
  printf '%-9s %-28s %-22s %-26s %s\n' stations "against" "run-stations" "ratio (min - max)" verdict
  for size in $sizes; do
    for ((i = 1; i <= size; i++)); do
      printf 'series/s%d.txt\t1991\treports/s%d.report\n' "$i" "$i"
    done >"stations-$size.tsv"
    # The loop: one line of answers per station, a shell per station to
    # give them to the program, as such a loop is written.
    for ((i = 1; i <= size; i++)); do
      printf 'series/s%d.txt loop/s%d.report 1991\n' "$i" "$i"
    done >"loop-$size.args"
    cat >"loop-$size.sh" <<SCRIPT
#!/bin/sh
exec xargs -P $jobs -L 1 sh -c 'printf "%s\\\\n%s\\\\n%s\\\\n" "\$1" "\$2" "\$3" | "\$0" >/dev/null' "$apps/mirel" <loop-$size.args
SCRIPT
    chmod +x "loop-$size.sh"
    run=("$apps/run-stations" --table network.csv mirel "stations-$size.tsv" "$jobs")
    if [ "$size" = 1 ]; then
      read -r _ direct_ms _ run_ms _ _ _ _ _ _ _ _ _ _ _ _ < <(
        "$build/alternate" "$pairs" 1 direct.answers "$apps/mirel" -- - "${run[@]}" 2>/dev/null)
      awk -v d="$direct_ms" -v r="$run_ms" 'BEGIN {
        printf "%-9s %-28s %-22s %-26s %s\n", 1, sprintf("direct run %.0f ms", d), sprintf("%.0f ms", r),
          sprintf("+%.0f ms", r - d), (r - d <= 30) ? "within 30 ms" : "ABOVE 30 ms" }'
    else
      for against in loop baseline; do
        if [ "$against" = loop ]; then
          other=("./loop-$size.sh")
          label="xargs -P loop"
        else
          other=("$base/build/programs/apps/run-stations" --table network.csv mirel "stations-$size.tsv" "$jobs")
          label="main $baseline"
        fi
        read -r _ other_ms _ run_ms _ ratio _ low _ high _ _ _ _ _ _ < <(
          "$build/alternate" "$pairs" 1 - "${other[@]}" -- - "${run[@]}" 2>/dev/null)
        [ "$(grep -c . network.csv)" = $((size * 12 + 1)) ] || { echo "bench: the table is not whole" >&2; exit 1; }
        awk -v s="$size" -v l="$label" -v o="$other_ms" -v r="$run_ms" -v q="$ratio" -v lo="$low" -v hi="$high" 'BEGIN {
          printf "%-9s %-28s %-22s %-26s %s\n", s, sprintf("%s %.0f ms", l, o), sprintf("%.0f ms", r),
            sprintf("%.2f (%.2f - %.2f)", q, lo, hi), (q <= 1.0) ? "within 1.0x" : "ABOVE 1.0x" }'
      done
    fi
  done
  cd "$root"
fi

cd "$work"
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
