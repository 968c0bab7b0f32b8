#!/usr/bin/env bash
# The cost of the Slurm path: run-stations --slurm on the private one-node
# test cluster (tests/slurm/cluster.sh, so root) against the same network
# run on this machine, for 20 and 1000 stations of 30 years, JOBS at a time
# both ways (on the cluster: JOBS tasks at once, the stations shared out as
# run-stations does by default). Runs alternate, local then Slurm, after a
# warm-up pair; the medians are printed with the overhead (Slurm minus
# local) and the processor time per station of the local runs, the figure
# the README's estimate for a large network starts from.
#
#   bench/run_stations_slurm.sh        PAIRS=3 SIZES="20 1000" JOBS=2
#   BENCH_APPS=build/apps bench/run_stations_slurm.sh   programs already built
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
pairs=${PAIRS:-3}
sizes=${SIZES:-20 1000}
jobs=${JOBS:-2}

if [ -n "${BENCH_APPS:-}" ]; then
  apps=$(cd "$BENCH_APPS" && pwd)
else
  cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target run-stations mirel -j2 >/dev/null
  apps=$build/programs/apps
fi
[ -x "$apps/run-stations" ] && [ -x "$apps/mirel" ] || { echo "bench: no run-stations and mirel in $apps" >&2; exit 1; }

# The cluster, stopped however the bench ends.
cluster=
trap '[ -z "$cluster" ] || "$root"/tests/slurm/cluster.sh stop "$cluster"; rm -rf "${work-}"' EXIT
settings=$(tests/slurm/cluster.sh start)
export "${settings%%$'\n'*}"
cluster=${settings##*SLURM_TEST_CLUSTER=}

# The network in a folder the node sees (it is this machine).
work=$(mktemp -d)
mapfile -t series < <(cd examples && ls ./*_1991-2020_tmax_tmin_rh.txt)
largest=0
for size in $sizes; do [ "$size" -gt "$largest" ] && largest=$size; done
mkdir "$work/series" "$work/reports"
for ((i = 1; i <= largest; i++)); do
  cp "examples/${series[$((i % ${#series[@]}))]#./}" "$work/series/s$i.txt"
done
cd "$work"

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Milliseconds of wall time, and of processor time of the run and its
# children, of one run; the run must end with 0.
timed() {
  /usr/bin/time -f '%e %U %S' -o run.time "$@" 2>run.err || { echo "bench: $* failed: $(tail -n 3 run.err)" >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' run.time
}

echo "machine: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "networks of 30-year series, $jobs at a time, $pairs pairs after a warm-up pair"
printf '%-9s %-7s %-12s %-12s %-14s %-8s %s\n' stations tasks "local ms" "slurm ms" "overhead ms" ratio "local cpu ms/station"
for size in $sizes; do
  for ((i = 1; i <= size; i++)); do
    printf 'series/s%d.txt\t1991\treports/s%d.report\n' "$i" "$i"
  done >"stations-$size.tsv"
  local_ms=() slurm_ms=() cpu_ms=()
  for ((pair = 0; pair <= pairs; pair++)); do
    read -r wall cpu < <(timed "$apps/run-stations" mirel "stations-$size.tsv" "$jobs")
    read -r slurm_wall _ < <(timed "$apps/run-stations" --slurm mirel "stations-$size.tsv" "$jobs")
    # The run says how many tasks it shared the stations out to.
    tasks=$(sed -n 's/^run-stations: job [0-9]*, \([0-9]*\) tasks*$/\1/p' run.err)
    [ "$pair" = 0 ] && continue
    local_ms+=("$wall") slurm_ms+=("$slurm_wall") cpu_ms+=("$cpu")
  done
  awk -v s="$size" -v t="$tasks" -v l="$(median "${local_ms[@]}")" -v r="$(median "${slurm_ms[@]}")" \
    -v c="$(median "${cpu_ms[@]}")" 'BEGIN {
    printf "%-9s %-7s %-12d %-12d %-14d %-8.2f %.1f\n", s, t, l, r, r - l, r / l, c / s }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
