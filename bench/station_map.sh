#!/usr/bin/env bash
# The map benchmark: run-stations' map of a national network of 6 stations
# and of a global one of STATIONS, drawn by GMT RUNS times each; the figure
# is the median wall time of each. One map is drawn a run, so a second or
# two is as fast as it needs to be.
#
#   bench/station_map.sh            STATIONS=10000 RUNS=5
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target draw_map >/dev/null
echo "machine: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/draw_map" "${STATIONS:-10000}" "${RUNS:-5}" "$build/map"
