#!/usr/bin/env bash
# The fuzz smoke that CI runs: a clang build of the fuzz targets in its
# own folder, each target run for a short fixed time from its seed corpus
# (fuzz/corpus/<target>), and every seed replayed by the plain replay
# programs. Fails when a target finds a crash, a leak, a timeout or a broken
# invariant. SMOKE_SECONDS (default 30) sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-fuzz}
seconds=${SMOKE_SECONDS:-30}
targets=(fuzz_free_form fuzz_fixed_field fuzz_mirel_run fuzz_dew_run
  fuzz_ghcn_dly fuzz_date_formats fuzz_report_reader fuzz_station_list fuzz_manifest)

CC=clang CXX=clang++ cmake -S . -B "$build" -DMIREL_FUZZ=ON -DMIREL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" "${targets[@]/%/_replay}"

status=0
for target in "${targets[@]}"; do
  work=$build/smoke/$target
  rm -rf "$work" && mkdir -p "$work/corpus"
  if "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$PWD/$work/" \
       "$work/corpus" "fuzz/corpus/$target" >"$work/log.txt" 2>&1; then
    echo "fuzz smoke: $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log.txt" | tail -n 1)"
  else
    status=1
    echo "fuzz smoke: $target FAILED; the end of its log ($work/log.txt):"
    tail -n 60 "$work/log.txt"
    ls "$work"
  fi
  if ! "$build/fuzz/${target}_replay" "fuzz/corpus/$target" >"$work/replay.txt" 2>&1; then
    status=1
    echo "fuzz smoke: ${target}_replay FAILED on the seed corpus:"
    tail -n 20 "$work/replay.txt"
  fi
done
exit $status
