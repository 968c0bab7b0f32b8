#!/usr/bin/env bash
# tools/run-stations on the bundled series with a missing input among them:
# every report the same bytes as a single run's expected report, the
# missing station named with its diagnostic and status, and the exit status
# telling whether any station failed.
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/examples/*.txt "$source_dir"/tests/data/*.txt "$work"
cd "$work"
export PATH="$build/apps:$PATH"
fail() { echo "$*"; exit 1; }

printf '%s\t%s\t%s\n' \
  cabauw_1991-2020_tmax_tmin_rh.txt 1991 cabauw_mirel.report \
  missing.txt 1991 missing.report \
  goettingen_1899-1901_tmax_tmin_rh.txt 1899 'goettingen mirel.report' \
  heino_1991-2020_tmax_tmin_rh.txt 1991 heino_mirel.report >mirel.tsv
status=0
"$source_dir/tools/run-stations" mirel mirel.tsv 2 2>mirel.err || status=$?
[ "$status" = 1 ] || fail "mirel: status $status, expected 1"
expected="missing.txt: status 29: mirel: severe (29): file not found, unit 10, file $work/missing.txt
3 of 4 stations done; job log mirel.tsv.joblog"
[ "$(cat mirel.err)" = "$expected" ] || fail "mirel: got [$(cat mirel.err)]"
[ -f mirel.tsv.joblog ] || fail "no job log"

printf '# two stations\n\n%s\t%s\t%s\n' \
  cabauw_1991-2020_tmean_rh.txt 1991 cabauw_dew.report \
  debilt_2000-2021_tmean_rh.txt 2000 debilt_dew.report >dew.tsv
"$source_dir/tools/run-stations" dew dew.tsv 2>dew.err || fail "dew: status $?: $(cat dew.err)"

cp 'goettingen mirel.report' goettingen_mirel.report
for report in cabauw_mirel goettingen_mirel heino_mirel cabauw_dew debilt_dew; do
  cmp "$report.report" "$source_dir/tests/golden/$report.report" || fail "$report differs"
done
[ ! -e missing.report ] || fail "a report for the missing station"
ls -a "$work" | grep -q '^\.textio' && fail "month files left behind"
echo "run-stations: 6 stations, reports as expected"
