#!/usr/bin/env bash
# The report reading benchmark: report-table on a network of REPORTS
# reports (copies of the reports in tests/golden), timed in alternating
# pairs against a floor, cat of the same reports, or against another
# report-table given as BEFORE (one built from an earlier commit). The
# figure is the median of the pairwise ratios report-table / floor.
#
#   bench/report_table.sh                       PAIRS=21 REPORTS=2000
#   BEFORE=/path/to/report-table bench/report_table.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
pairs=${PAIRS:-21}
reports=${REPORTS:-2000}

cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target report-table alternate -j2 >/dev/null
table=$build/programs/apps/report-table/report-table
[ -x "$table" ] || { echo "bench: report-table was not built (CLI11 and libcsv)" >&2; exit 1; }

# One program's reports only: a table takes reports of one program.
work=$build/report-network
rm -rf "$work"
mkdir -p "$work"
golden=("$root"/tests/golden/mirel_*.report "$root"/tests/golden/*_mirel.report)
for ((i = 0; i < reports; ++i)); do
  cp "${golden[i % ${#golden[@]}]}" "$work/$i.report"
done
mapfile -t names < <(for ((i = 0; i < reports; ++i)); do echo "$work/$i.report"; done)

if [ -n "${BEFORE:-}" ]; then
  echo "report-table before / after on $reports reports"
  "$build/alternate" "$pairs" 2 - "$BEFORE" "${names[@]}" -- - "$table" "${names[@]}"
else
  echo "cat / report-table on $reports reports"
  "$build/alternate" "$pairs" 2 - "$(command -v cat)" "${names[@]}" -- - "$table" "${names[@]}"
fi
