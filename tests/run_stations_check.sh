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
"$build/apps/run-stations" mirel mirel.tsv 2 2>mirel.err || status=$?
[ "$status" = 1 ] || fail "mirel: status $status, expected 1"
expected="missing.txt: status 29: mirel: severe (29): file not found, unit 10, file $work/missing.txt
3 of 4 stations done; job log mirel.tsv.joblog"
[ "$(cat mirel.err)" = "$expected" ] || fail "mirel: got [$(cat mirel.err)]"
[ -f mirel.tsv.joblog ] || fail "no job log"

printf '# two stations\n\n%s\t%s\t%s\n' \
  cabauw_1991-2020_tmean_rh.txt 1991 cabauw_dew.report \
  debilt_2000-2021_tmean_rh.txt 2000 debilt_dew.report >dew.tsv
"$build/apps/run-stations" dew dew.tsv 2>dew.err || fail "dew: status $?: $(cat dew.err)"

cp 'goettingen mirel.report' goettingen_mirel.report
for report in cabauw_mirel goettingen_mirel heino_mirel cabauw_dew debilt_dew; do
  cmp "$report.report" "$source_dir/tests/golden/$report.report" || fail "$report differs"
done
[ ! -e missing.report ] || fail "a report for the missing station"
[ -z "$(find "$work" -mindepth 1 -maxdepth 1 -name '.textio*')" ] || fail "month files left behind"
echo "run-stations: 6 stations, reports as expected"

# ---- A manifest that would destroy data, or that cannot be read, never
# runs: status 2, every line at fault named, no input touched.
expect_refused() { # name manifest expected-diagnostic-lines...
  local name=$1 manifest=$2
  shift 2
  local status=0
  timeout 60 "$build/apps/run-stations" mirel "$manifest" 2>"$name.err" || status=$?
  [ "$status" = 2 ] || fail "$name: status $status, expected 2: $(cat "$name.err")"
  for want in "$@"; do
    grep -qxF -- "$want" "$name.err" || fail "$name: no line [$want] in [$(cat "$name.err")]"
  done
  grep -q CONIN "$name.err" && fail "$name: a console diagnostic: $(cat "$name.err")"
  [ ! -e "$manifest.joblog" ] || fail "$name: something ran"
}
cp heino_1991-2020_tmax_tmin_rh.txt heino.txt
cp goettingen_1899-1901_tmax_tmin_rh.txt goettingen.txt
sha256sum heino.txt goettingen.txt >inputs.sha256
mkdir -p sub
ln -s heino.txt heino-link.txt
ln goettingen.txt goettingen-hard.txt
printf '%s\t%s\t%s\n' \
  goettingen.txt 1899 heino.txt \
  heino.txt 1991 heino.report >overwrites.tsv
expect_refused overwrites overwrites.tsv \
  "run-stations: overwrites.tsv:2: its input heino.txt is the same file as the report of line 1"
printf '%s\t%s\t%s\t%s\n' \
  heino.txt 1991 one.report a \
  goettingen.txt 1899 ./sub/../one.report b \
  heino.txt 1991 heino-link.txt c \
  goettingen.txt 1899 goettingen-hard.txt d >same.tsv
expect_refused same same.tsv \
  "run-stations: same.tsv:2: its report ./sub/../one.report is the same file as the report of line 1" \
  "run-stations: same.tsv:3: its report heino-link.txt is the same file as the input of line 1" \
  "run-stations: same.tsv:4: its report goettingen-hard.txt is the same file as the input of line 2"
printf '%s\t%s\t%s\n' heino.txt 1991 same-joblog.tsv.joblog >same-joblog.tsv
expect_refused same-joblog same-joblog.tsv \
  "run-stations: the job log same-joblog.tsv.joblog is the same file as the report of line 1 (same-joblog.tsv.joblog)"
printf '%s\t%s\t%s\n' heino.txt 1991 manifest-as-report.tsv >manifest-as-report.tsv
expect_refused manifest-as-report manifest-as-report.tsv \
  "run-stations: the manifest manifest-as-report.tsv is the same file as the report of line 1 (manifest-as-report.tsv)"
mkfifo pipe.txt
printf 'input\tfirst year\treport\nheino.txt 1991 heino.report\n' >unreadable.tsv
printf '%s\t%s\t%s\n' \
  pipe.txt 1991 pipe.report \
  heino.txt 19x1 a.report \
  ' heino.txt' 1991 b.report \
  "'heino.txt'" 1991 c.report \
  heino.txt 99999999999 d.report \
  heino.txt 1991 nofolder/e.report \
  heino.txt 1991 sub >>unreadable.tsv
printf 'heino.txt\t1991\tf.report\r\nheino.txt\t1991\n' >>unreadable.tsv
expect_refused unreadable unreadable.tsv \
  'run-stations: unreadable.tsv:1: the first year "first year" is not an integer (a header line?)' \
  "run-stations: unreadable.tsv:2: the fields are separated by blanks, not by tabs" \
  "run-stations: unreadable.tsv:3: the input pipe.txt is not a regular file" \
  'run-stations: unreadable.tsv:4: the first year "19x1" is not an integer' \
  'run-stations: unreadable.tsv:5: the input name " heino.txt" starts or ends with a blank' \
  "run-stations: unreadable.tsv:6: the input name 'heino.txt' starts with a quote or a comma, which the dialog reads otherwise" \
  "run-stations: unreadable.tsv:7: the first year 99999999999 is out of range" \
  "run-stations: unreadable.tsv:8: there is no folder nofolder for the report nofolder/e.report" \
  "run-stations: unreadable.tsv:9: the report sub exists and is not a regular file" \
  "run-stations: unreadable.tsv:10: the line ends with a carriage return: write the manifest with LF line ends" \
  "run-stations: unreadable.tsv:11: 1 tabs: a line is input<TAB>first year<TAB>report[<TAB>station]" \
  "run-stations: unreadable.tsv: 11 problem(s) found: nothing ran"
sha256sum --quiet -c inputs.sha256 || fail "an input changed"
for report in ./*.report; do
  case $report in
    *cabauw* | *goettingen* | *heino* | *debilt* | './*.report') ;;
    *) fail "a refused run wrote a report" ;;
  esac
done

# ---- What a hostile manifest or command line tries: each refused with
# status 2 before anything runs, and no input touched.
# A name read otherwise by the dialog than written: an input ending in a CR
# (as paste makes from a CR LF list) would let another line's report
# overwrite it.
printf 'a.txt\r\t1991\ta.report\nb.txt\t1991\ta.txt\n' >cr.tsv
cp heino.txt a.txt
cp heino.txt b.txt
expect_refused cr cr.tsv \
  'run-stations: cr.tsv:1: the input name "a.txt\r" ends with a carriage return: write the manifest with LF line ends'
cmp a.txt heino.txt || fail "cr: a.txt changed"
long=$(printf 'r%.0s' $(seq 250))
printf '%s\t%s\t%s\t%s\n' \
  heino.txt 1991 "$long" heino \
  goettingen.txt '1899 1' ok.report goettingen \
  goettingen.txt 1899 ok2.report heino \
  goettingen.txt 1899 ok3.report '' >ids.tsv
printf '%s\t%s\t%s\n' data/heino.txt 1991 ok4.report heino.txt 1991 ok5.report >>ids.tsv
expect_refused ids ids.tsv \
  "run-stations: ids.tsv:1: the report name $long is too long: it is written under a longer name first, which the programs open only for a name of at most 246 characters" \
  'run-stations: ids.tsv:2: the first year "1899 1" is not an integer' \
  'run-stations: ids.tsv:3: the station id "heino" is the one of line 1' \
  "run-stations: ids.tsv:4: an empty station id" \
  'run-stations: ids.tsv:6: the station id "heino" is the one of line 1 (a fourth field names each station)' 
# The command line: each case is its arguments and the message.
printf '%s\t%s\t%s\n' heino.txt 1991 usage.report >usage.tsv
mkdir -p tablefolder
# Each line of standard input, "arguments|message": run-stations refuses
# them with status 2 and that message, before anything runs.
expect_usage_errors() {
  local arguments message status words
  while IFS='|' read -r arguments message; do
    status=0
    read -ra words <<<"$arguments"
    "$build/apps/run-stations" "${words[@]}" 2>usage.err || status=$?
    [ "$status" = 2 ] && grep -qxF "run-stations: $message" usage.err && [ ! -e usage.tsv.joblog ] &&
      [ ! -e usage.report ] || fail "usage [$arguments]: status $status: $(cat usage.err)"
  done
}
expect_usage_errors <<'CASES'
--table tablefolder mirel usage.tsv|--table tablefolder is a folder: give the table's file name
--table nodir/ mirel usage.tsv|--table nodir/ is a folder: give the table's file name
--table nodir/t.csv mirel usage.tsv|there is no folder nodir for the table nodir/t.csv
--plots heino.txt mirel usage.tsv|--plots heino.txt is not a folder
mirel usage.tsv abc|JOBS is N, N%, +N or -N (as GNU parallel takes it), not "abc"
mirel usage.tsv 2x|JOBS is N, N%, +N or -N (as GNU parallel takes it), not "2x"
--timeout 0 mirel usage.tsv|--timeout takes a number of seconds above 0, not "0"
CASES
for jobs in 1 50% +1 -1; do
  "$build/apps/run-stations" mirel usage.tsv "$jobs" 2>usage.err || fail "jobs $jobs: $(cat usage.err)"
  rm usage.report
done

# Files that change under the run: a station's program makes the report of
# the next station a named pipe, and the input of the one after it. The
# report is staged, so the pipe is replaced by the whole report; the input
# is looked at again just before its station starts.
cat >changing-mirel <<'SCRIPT'
#!/bin/sh
read -r input
read -r report
read -r year
case $input in first.txt) rm -f pipe2.report second-copy.txt && mkfifo pipe2.report second-copy.txt ;; esac
printf '%s\n%s\n%s\n' "$input" "$report" "$year" | exec mirel
SCRIPT
chmod +x changing-mirel
cp heino.txt first.txt
cp heino.txt second-copy.txt
printf '%s\t%s\t%s\n' first.txt 1991 first.report heino.txt 1991 pipe2.report \
  second-copy.txt 1991 third.report >changing.tsv
status=0
timeout 60 "$build/apps/run-stations" ./changing-mirel changing.tsv 1 2>changing.err || status=$?
[ "$status" = 1 ] && [ -f pipe2.report ] && grep -qx "2 of 3 stations done; job log changing.tsv.joblog" changing.err &&
  grep -qx "second-copy.txt: the input second-copy.txt is no longer a regular file" changing.err &&
  [ ! -e third.report ] || fail "changing files: status $status: $(cat changing.err)"

# GNU parallel's ":" (this machine) in the login list with --transfer runs
# on the local files.
has_parallel=$(command -v parallel || true)
printf '%s\t%s\t%s\n' heino.txt 1991 sub/local.report heino-link.txt 1991 local-link.report >local.tsv
if [ -n "$has_parallel" ]; then
  PARALLEL='--sshlogin :' "$build/apps/run-stations" --transfer mirel local.tsv 2>local.err ||
    fail "transfer on this machine: $(cat local.err)"
  grep -qx "2 of 2 stations done; job log local.tsv.joblog" local.err && [ -f sub/local.report ] &&
    [ -f local-link.report ] || fail "transfer on this machine: $(cat local.err)"
fi

# A signal to the run ends its stations and leaves no staged report.
cat >stuck-mirel <<'SCRIPT'
#!/bin/sh
read -r input
read -r report
echo "begun" >"$report"
echo $$ >"$input.pid"
exec sleep 120
SCRIPT
chmod +x stuck-mirel
printf '%s\t%s\t%s\n' heino.txt 1991 stuck1.report goettingen.txt 1899 stuck2.report >stuck.tsv
mkdir signal-tmp
for signal in TERM INT HUP; do
  TMPDIR=$PWD/signal-tmp "$build/apps/run-stations" ./stuck-mirel stuck.tsv 2 2>stuck.err &
  pid=$!
  for _ in $(seq 100); do [ "$(grep -l begun stuck?.report.* 2>/dev/null | wc -l)" = 2 ] && break; sleep 0.1; done
  kill "-$signal" "$pid"
  status=0
  { wait "$pid"; } 2>/dev/null || status=$?
  [ "$status" -gt 128 ] || fail "signal $signal: status $status"
  left=$(ls stuck?.report* signal-tmp/* 2>/dev/null || true)
  [ -z "$left" ] || fail "signal $signal: left behind: $left"
  for station in heino.txt goettingen.txt; do
    ! kill -0 "$(cat "$station.pid")" 2>/dev/null || fail "signal $signal: the station of $station still runs"
  done
done
echo "run-stations: hostile manifests, command lines, changing files, this machine, signals"

# ---- Only this run counts: GNU parallel failing itself is a failure of
# every station. On this machine alone $PARALLEL is not used, and said so.
printf '%s\t%s\t%s\n' heino.txt 1991 counted.report >counted.tsv
PARALLEL=--no-such-option "$build/apps/run-stations" mirel counted.tsv 2>counted.err || fail "counted: the good run failed"
grep -qx 'run-stations: $PARALLEL is not used on a run on this machine alone' counted.err || fail "counted: [$(cat counted.err)]"
rm counted.report
if [ -n "$has_parallel" ]; then
  status=0
  PARALLEL='--sshlogin : --no-such-option' "$build/apps/run-stations" mirel counted.tsv 2>counted.err || status=$?
  [ "$status" = 1 ] || fail "counted: status $status with a bad parallel option"
  grep -qx "heino.txt: did not run (Unknown option: no-such-option)" counted.err || fail "counted: [$(cat counted.err)]"
  grep -qx "0 of 1 stations done; job log counted.tsv.joblog" counted.err || fail "counted: [$(cat counted.err)]"
fi

# A station that runs too long is ended and counted as failed; the others
# go on.
cat >slow-mirel <<'SCRIPT'
#!/bin/sh
read -r input
read -r report
read -r year
# The slow station has half its report written when it is ended.
case $input in heino*) echo "half a report" >"$report"; exec sleep 120 ;; esac
printf '%s\n%s\n%s\n' "$input" "$report" "$year" | exec mirel
SCRIPT
chmod +x slow-mirel
printf '%s\t%s\t%s\n' heino.txt 1991 slow.report goettingen_1899-1901_tmax_tmin_rh.txt 1899 quick.report >slow.tsv
status=0
timeout 100 "$build/apps/run-stations" --timeout 3 ./slow-mirel slow.tsv 2>slow.err || status=$?
[ "$status" = 1 ] || fail "slow: status $status: $(cat slow.err)"
grep -qx "heino.txt: timed out after 3 s" slow.err || fail "slow: [$(cat slow.err)]"
grep -qx "1 of 2 stations done; job log slow.tsv.joblog" slow.err || fail "slow: [$(cat slow.err)]"
cmp quick.report goettingen_mirel.report || fail "slow: the quick station's report"
[ ! -e slow.report ] || fail "slow: a report of the station that timed out"
# An old report at its name stays as it was, and is not counted.
echo "an old report" >slow.report
status=0
timeout 100 "$build/apps/run-stations" --timeout 3 ./slow-mirel slow.tsv 2>slow.err || status=$?
[ "$status" = 1 ] && [ "$(cat slow.report)" = "an old report" ] || fail "slow: the old report: $(cat slow.err)"
ls slow.report.* quick.report.* 2>/dev/null && fail "slow: staged reports left behind"
echo "run-stations: manifests refused, job log and parallel failures counted, timeout"

# ---- One table of the network, value by value against the reports, for
# both programs, with a comma and a blank in a path; pictures as PNG files.
export PATH="$build/apps/report-table:$PATH"
mkdir -p 'out, 2020'
printf '%s\t%s\t%s\n' \
  cabauw_1991-2020_tmax_tmin_rh.txt 1991 'out, 2020/cabauw.report' \
  missing.txt 1991 'out, 2020/missing.report' \
  goettingen_1899-1901_tmax_tmin_rh.txt 1899 'out, 2020/goettingen "1899".report' >table-mirel.tsv
printf '%s\t%s\t%s\n' \
  cabauw_1991-2020_tmean_rh.txt 1991 'out, 2020/cabauw-dew.report' \
  debilt_2000-2021_tmean_rh.txt 2000 'out, 2020/debilt.report' >table-dew.tsv
plots=()
command -v gnuplot >/dev/null && plots=(--plots 'pictures, all')
status=0
"$build/apps/run-stations" --table 'out, 2020/mirel.csv' "${plots[@]}" mirel table-mirel.tsv 2>table.err ||
  status=$?
[ "$status" = 1 ] || fail "table mirel: status $status: $(cat table.err)"
python3 "$source_dir/tests/run_stations_table_check.py" 'out, 2020/mirel.csv' mirel \
  cabauw_1991-2020_tmax_tmin_rh.txt 'out, 2020/cabauw.report' \
  goettingen_1899-1901_tmax_tmin_rh.txt 'out, 2020/goettingen "1899".report' || fail "table mirel"
"$build/apps/run-stations" --table 'out, 2020/dew.csv' dew table-dew.tsv 2>table.err ||
  fail "table dew: $(cat table.err)"
python3 "$source_dir/tests/run_stations_table_check.py" 'out, 2020/dew.csv' dew \
  cabauw_1991-2020_tmean_rh.txt 'out, 2020/cabauw-dew.report' \
  debilt_2000-2021_tmean_rh.txt 'out, 2020/debilt.report' || fail "table dew"
# The quoting itself, byte for byte, on the row a reader of CSV would trip on.
grep -qxF $'goettingen_1899-1901_tmax_tmin_rh.txt,"out, 2020/goettingen ""1899"".report",1899,1901,3,1095,1,2.42,-2.55,88.12,-1.58,0,0,0,goettingen_1899-1901_tmax_tmin_rh,period,93,93,93,93,3\r' \
  'out, 2020/mirel.csv' || fail "table: the quoted row"

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
if [ ${#plots[@]} -gt 0 ]; then
  for picture in cabauw 'goettingen "1899"' network; do
    is_png "pictures, all/$picture.png" || fail "no PNG pictures, all/$picture.png"
  done
  [ "$(ls 'pictures, all' | wc -l)" = 3 ] || fail "pictures: $(ls 'pictures, all')"
fi
# A station whose report does not read as one (here a program that ends
# with 0 after writing something else) is a failure and has no rows; with
# no station done the table is its header and the network picture says so.
mkdir odd
cat >odd/mirel <<'SCRIPT'
#!/bin/sh
{ read -r input; read -r report; } || exit 24
case $input in heino*) echo "not a report" >"$report"; exit 0 ;; esac
printf '%s\n%s\n1991\n' "$input" "$report" | exec mirel
SCRIPT
chmod +x odd/mirel
printf '%s\t%s\t%s\n' heino.txt 1991 odd.report cabauw_1991-2020_tmax_tmin_rh.txt 1991 fine.report >odd.tsv
status=0
"$build/apps/run-stations" --table odd.csv ./odd/mirel odd.tsv 2>odd.err || status=$?
[ "$status" = 1 ] && grep -qx "heino.txt: odd.report:1: not a report of mirel or dew" odd.err &&
  grep -qx "1 of 2 stations done; job log odd.tsv.joblog" odd.err || fail "odd report: status $status: $(cat odd.err)"
python3 "$source_dir/tests/run_stations_table_check.py" odd.csv mirel cabauw_1991-2020_tmax_tmin_rh.txt fine.report ||
  fail "odd report: the table"
printf '%s\t%s\t%s\n' missing.txt 1991 missing.report >none.tsv
status=0
"$build/apps/run-stations" --table none.csv "${plots[@]/%all/none}" mirel none.tsv 2>none.err || status=$?
[ "$status" = 1 ] && [ "$(cat none.csv)" = "$(head -n 1 'out, 2020/mirel.csv')" ] ||
  fail "no station done: status $status: $(cat none.err)"
[ ${#plots[@]} = 0 ] || is_png 'pictures, none/network.png' || fail "no station done: no network picture"

# Without gnuplot --plots stops before anything runs and says what to install.
mkdir nognuplot
status=0
PATH="$PWD/nognuplot" "$build/apps/run-stations" --plots pictures2 mirel table-mirel.tsv 2>nognuplot.err ||
  status=$?
[ "$status" = 2 ] && grep -qx "run-stations: --plots needs gnuplot (Debian package gnuplot-nox)" nognuplot.err ||
  fail "without gnuplot: status $status: $(cat nognuplot.err)"

# A run on this machine needs no GNU parallel.
status=0
PATH="$PWD/nognuplot" "$build/apps/run-stations" mirel table-mirel.tsv 2>noparallel.err || status=$?
[ "$status" = 1 ] && grep -qx "2 of 3 stations done; job log table-mirel.tsv.joblog" noparallel.err ||
  fail "without parallel: $(cat noparallel.err)"

# Two stations whose pictures would have one name are refused with the table.
printf '%s\t%s\t%s\n' heino.txt 1991 sub/heino.report goettingen.txt 1899 heino.report >pictures.tsv
status=0
"$build/apps/run-stations" --plots pictures3 mirel pictures.tsv 2>pictures.err || status=$?
[ "$status" = 2 ] && grep -qx "run-stations: pictures.tsv:2: its picture pictures3/heino.png is the same file as the picture of line 1" pictures.err ||
  fail "pictures of one name: status $status: $(cat pictures.err)"

# report-table refuses what is not a report, with the line at fault, and
# writes nothing.
cp 'out, 2020/debilt.report' cut.report
sed -i '20d' cut.report
sed 's/   Month/   Mon  /' 'out, 2020/cabauw.report' >renamed.report
head -n 8 'out, 2020/cabauw.report' >short.report
long_name=$(printf 'n%.0s' $(seq 300)).report
for case in "cut.report:cut.report:20: not as dew writes it (column 6)" \
  "renamed.report:renamed.report:16: not as mirel writes it (column 7)" \
  "$long_name:$long_name: not a name the system takes" \
  "short.report:short.report:9: the report ends here" \
  "pipe.txt:pipe.txt: not a regular file"; do
  report=${case%%:*}
  status=0
  timeout 60 report-table "out, 2020/cabauw.report" "$report" >table.out 2>table.err || status=$?
  [ "$status" = 1 ] && [ ! -s table.out ] && [ "$(cat table.err)" = "report-table: ${case#*:}" ] ||
    fail "report-table $report: status $status: $(cat table.err)"
done
# A name is the name given, blanks at its ends and all.
cp 'out, 2020/cabauw.report' ' blanks.report '
report-table ' blanks.report ' >blanks.csv || fail "report-table ' blanks.report '"
# On its own it takes the input from the report's header, and NaN stays NaN.
cp "$source_dir/tests/golden/mirel_year_count_0.report" nan.report
report-table nan.report >nan.csv || fail "report-table nan.report"
grep -q ',NaN,NaN,NaN,NaN,' nan.csv || fail "report-table: NaN: $(cat nan.csv)"
python3 "$source_dir/tests/run_stations_table_check.py" --uncounted nan.csv mirel in.txt nan.report || fail "report-table nan.report"
echo "run-stations: tables and pictures"

# ---- How much each month rests on real values: --fill passed on, the
# counted columns checked against the series by the independent reader,
# under both completeness rules, on a series whose July 1899 humidity has 6
# NoData days, 2 in a row (5/3 says no, 10/4 yes).
awk 'NR == 182 || NR == 183 || NR == 185 || NR == 186 || NR == 188 || NR == 189 { $3 = "-999" } { print }' \
  goettingen.txt >gappy.txt
printf '%s\t%s\t%s\t%s\n' gappy.txt 1899 gappy.report GAP heino.txt 1991 heino-fill.report HEI >fill.tsv
"$build/apps/run-stations" --fill month --table fill.csv mirel fill.tsv 2>fill.err || fail "fill: $(cat fill.err)"
printf 'gappy.txt\ndirect.report\n1899\n' | "$build/apps/mirel" --fill month >/dev/null
cmp gappy.report direct.report || fail "fill: not the report of mirel --fill month"
python3 "$source_dir/tests/run_stations_table_check.py" fill.csv mirel \
  gappy.txt::GAP gappy.report heino.txt::HEI heino-fill.report || fail "fill: the table"
grep -q $'^gappy.txt,gappy.report,.*,7,.*,GAP,month,93,93,93,87,2\r' fill.csv || fail "fill: July: $(grep ',7,' fill.csv)"
"$build/apps/run-stations" --rule 10/4 --table fill-wmo.csv mirel fill.tsv 2>fill.err || fail "fill 10/4: $(cat fill.err)"
python3 "$source_dir/tests/run_stations_table_check.py" --rule 10/4 fill-wmo.csv mirel \
  gappy.txt::GAP gappy.report heino.txt::HEI heino-fill.report || fail "fill 10/4: the table"
grep -q $'^gappy.txt,gappy.report,.*,7,.*,GAP,period,93,93,93,87,3\r' fill-wmo.csv || fail "fill 10/4: July"
# report-table counts the same when given the series, and reads the
# month-filled report's note into its fill column.
"$build/apps/report-table/report-table" --input gappy.txt --input heino.txt gappy.report heino-fill.report >rt.csv ||
  fail "report-table --input"
python3 "$source_dir/tests/run_stations_table_check.py" rt.csv mirel gappy.txt gappy.report heino.txt heino-fill.report ||
  fail "report-table --input: the table"
for arguments in "--fill hourly|--fill: hourly not in {month,period}" "--rule 7/2|--rule: the rule is 5/3 or 10/4, not \"7/2\"" \
  "--plots-format gif|--plots-format: gif not in {png,pdf,svg}"; do
  status=0
  read -ra words <<<"${arguments%%|*}"
  "$build/apps/run-stations" "${words[@]}" mirel fill.tsv 2>usage.err || status=$?
  [ "$status" = 2 ] && grep -qF -- "${arguments#*|}" usage.err || fail "[${arguments%%|*}]: status $status: $(cat usage.err)"
done

# ---- A series of another width is not run, and a series the programs
# cannot read is named at its line; the other stations run.
sed '500s/^\( *\)[0-9.-]*/\11O.2/' goettingen.txt >letter.txt
head -c -4 goettingen.txt >cut-inside.txt
head -n 730 heino.txt >too-few.txt
printf '%s\t%s\t%s\n' \
  debilt_2000-2021_tmean_rh.txt 2000 wide-dew.report \
  goettingen.txt 1899 wide-ok.report \
  letter.txt 1899 letter.report \
  cut-inside.txt 1899 cut-inside.report \
  too-few.txt 1991 too-few.report >wide.tsv
status=0
"$build/apps/run-stations" mirel wide.tsv 2>wide.err || status=$?
expected="debilt_2000-2021_tmean_rh.txt: not run: line 1 \"$(head -n 1 debilt_2000-2021_tmean_rh.txt | sed 's/^ *//; s/ *\r\?$//')\" holds 2 values, mirel reads 3 a day (--any-width runs it)
letter.txt: status 59: letter.txt:500: \"1O.2\" is not a number
cut-inside.txt: status 24: cut-inside.txt:1095: the file ends inside a record, after 2 of its 3 values
too-few.txt: status 24: mirel: severe (24): end-of-file during read, unit 10, file $PWD/too-few.txt
1 of 5 stations done; job log wide.tsv.joblog"
[ "$status" = 1 ] && [ "$(cat wide.err)" = "$expected" ] || fail "wide: status $status: got [$(cat wide.err)]
expected [$expected]"
[ -f wide-ok.report ] && [ ! -e wide-dew.report ] || fail "wide: the reports"
grep -q $'^1\t\t\t\t\t\tdebilt_2000-2021_tmean_rh.txt\twide-dew.report\t0$' wide.tsv.joblog || fail "wide: job log: $(cat wide.tsv.joblog)"
# A dew series given to dew runs; a mirel series given to dew does not,
# unless --any-width says the extra column is meant.
printf '%s\t%s\t%s\n' goettingen.txt 1899 dew-wide.report >dew-wide.tsv
status=0
"$build/apps/run-stations" dew dew-wide.tsv 2>wide.err || status=$?
[ "$status" = 1 ] && grep -qF 'goettingen.txt: not run: line 1 "' wide.err && grep -qF 'holds 3 values, dew reads 2 a day' wide.err ||
  fail "dew on a mirel series: status $status: $(cat wide.err)"
"$build/apps/run-stations" --any-width dew dew-wide.tsv 2>wide.err || fail "--any-width: $(cat wide.err)"
[ -f dew-wide.report ] || fail "--any-width: no report"
# report-table refuses a series it cannot count, naming the line.
status=0
"$build/apps/report-table/report-table" --input letter.txt wide-ok.report >rt.csv 2>rt.err || status=$?
[ "$status" = 1 ] && [ ! -s rt.csv ] && [ "$(cat rt.err)" = 'report-table: letter.txt:500: "1O.2" is not a number' ] ||
  fail "report-table unreadable series: status $status: $(cat rt.err)"
echo "run-stations: fill, counted columns, series of another width, unreadable records"

# ---- Above 40 stations the network picture is one heat map; a quotation
# mark in a station id does not cut its picture's rows short.
if command -v gnuplot >/dev/null; then
  for i in $(seq 41); do printf 'goettingen.txt\t1899\theat/s%d.report\tstation "%d"\n' "$i" "$i"; done >heat.tsv
  mkdir heat
  "$build/apps/run-stations" --plots heat-pictures mirel heat.tsv 2>heat.err || fail "heat map: $(cat heat.err)"
  is_png heat-pictures/network.png && [ "$(ls heat-pictures | wc -l)" = 42 ] || fail "heat map: $(ls heat-pictures | head)"
  echo "run-stations: the heat map of 41 stations"
fi

# ---- Any byte of an id or a name reaches gnuplot as it is: every station
# has its picture and its panel, and the SVG shows each title whole, or
# shortened to fit its panel.
if command -v gnuplot >/dev/null; then
  ids=('"starts with a quote' "it's" 'back\slash' '#hash; a semicolon' '@{a}^b_c&d <e>' '`touch pwned`' '$(touch pwned) %s'
    'a very long station id that would run into the next panel')
  mkdir odd-ids
  for i in "${!ids[@]}"; do
    printf 'goettingen_1899-1901_tmax_tmin_rh.txt\t1899\todd-ids/%d.report\t%s\n' "$i" "${ids[i]}"
  done >odd-ids.tsv
  printf '%s\n' 'station,name,latitude,longitude,elevation' \
    "\"it's\",\"O'B \"\"H\"\"	\\#@\",1,1," >odd-ids.csv
  "$build/apps/run-stations" --stations odd-ids.csv --plots-format svg --plots odd-pictures mirel odd-ids.tsv \
    2>odd-ids.err || fail "odd ids: $(cat odd-ids.err)"
  [ "$(ls odd-pictures | wc -l)" = 9 ] && [ ! -e pwned ] || fail "odd ids: $(ls odd-pictures)"
  python3 - "${ids[@]}" <<'CHECK' || fail "odd ids: the titles"
import sys
import xml.etree.ElementTree as ET

def texts(name):
    root = ET.parse(name).getroot()
    return {"".join(t.itertext()) for t in root.iter("{http://www.w3.org/2000/svg}text")}

network = texts("odd-pictures/network.svg")
for i, id in enumerate(sys.argv[1:]):
    title = ("O'B \"H\" \\#@ (it's, 1899 - 1901)" if id == "it's"
             else id + " (1899 - 1901)")
    # A panel's title too long for it keeps its period after an ellipsis.
    fitted = title if len(title) <= 37 else id[:22] + "\u2026 (1899 - 1901)"
    for shown, expected in ((texts(f"odd-pictures/{i}.svg"), title), (network, fitted)):
        if expected not in shown:
            sys.exit(f"{expected!r} not among {sorted(shown)}")
CHECK
  # --plots-format names the pictures by their type.
  "$build/apps/run-stations" --plots-format pdf --plots pdf-pictures mirel heat.tsv 2>pdf.err || fail "pdf: $(cat pdf.err)"
  [ "$(head -c 5 pdf-pictures/network.pdf)" = "%PDF-" ] && [ "$(ls pdf-pictures/*.pdf | wc -l)" = 42 ] ||
    fail "pdf: $(ls pdf-pictures | head)"
  echo "run-stations: ids and names of any byte in the pictures, SVG and PDF"
fi
# A picture gnuplot could not draw fails the run and is not put in place:
# one that ended with a status other than 0, one that drew nothing.
mkdir failing-gnuplot
cat >failing-gnuplot/gnuplot <<'SCRIPT'
#!/bin/sh
case $2 in
*station.gp) exit 0 ;;
*) printf 'half' >"$5"; echo '"network.gp" line 9: undefined variable: x' >&2; exit 1 ;;
esac
SCRIPT
chmod +x failing-gnuplot/gnuplot
printf 'goettingen_1899-1901_tmax_tmin_rh.txt\t1899\tfailing.report\n' >failing.tsv
status=0
PATH="$PWD/failing-gnuplot:$PATH" "$build/apps/run-stations" --plots failing-pictures mirel failing.tsv 2>failing.err ||
  status=$?
[ "$status" = 1 ] &&
  grep -qxF 'run-stations: no picture failing-pictures/network.png: gnuplot ended with status 1: "network.gp" line 9: undefined variable: x' failing.err &&
  grep -qxF 'run-stations: no picture failing-pictures/failing.png: gnuplot drew nothing' failing.err &&
  [ -z "$(ls -A failing-pictures)" ] || fail "failing gnuplot: status $status: $(cat failing.err); $(ls -A failing-pictures)"
echo "run-stations: a picture gnuplot could not draw"

# ---- A network with a station list: the table gains each station's name,
# coordinates and elevation, the NetCDF file holds every value the table
# prints (read back by netCDF4 and by ncdump), and the map's failure is
# the run's. A hand-cut series of no whole year fails its station; one
# station is not in the list; names in Latin-1 and in UTF-8 are UTF-8 in
# the NetCDF file.
head -n 100 goettingen.txt >short.txt
{
  printf '%-11s %8s %9s %6s %2s %-30s\n' GM000002854 51.5333 9.9500 -999.9 '' $'G\xd6TTINGEN "NORD", DE'
  printf '%-11s %8s %9s %6s %2s %-30s GSN 06278\n' NLM00006278 52.4333 6.2667 3.6 '' HEINO
  printf '%-11s %8s %9s %6s %2s %-30s\n' SHORT 0.0 -180.0 0 '' 'NO WHOLE YEAR'
} >ghcn.txt
printf '%s\t%s\t%s\t%s\n' goettingen.txt 1899 net-g.report GM000002854 heino.txt 1991 net-h.report NLM00006278 \
  short.txt 1899 net-s.report SHORT cabauw_1991-2020_tmax_tmin_rh.txt 1991 net-c.report UNLISTED >net.tsv
# A run-stations built without libnetcdf refuses --netcdf before anything
# else, with what to install.
netcdf=(--netcdf net.nc)
status=0
"$build/apps/run-stations" --netcdf nodir/net.nc mirel net.tsv 2>net.err || status=$?
if grep -qx "run-stations: --netcdf needs libnetcdf, which this run-stations was built without: install the Debian package libnetcdf-dev and build again" net.err; then
  netcdf=()
else
  grep -qx "run-stations: there is no folder nodir for the NetCDF file nodir/net.nc" net.err || fail "netcdf: $(cat net.err)"
fi
[ "$status" = 2 ] && [ ! -e net.tsv.joblog ] || fail "netcdf: status $status: $(cat net.err)"
status=0
"$build/apps/run-stations" --stations ghcn.txt --table net.csv "${netcdf[@]}" mirel net.tsv 2>net.err || status=$?
[ "$status" = 1 ] || fail "station list: status $status: $(cat net.err)"
grep -qx "run-stations: ghcn.txt: no station UNLISTED in the list" net.err || fail "station list: $(cat net.err)"
grep -qx "short.txt: the series short.txt holds 100 records, not one whole year from 1899" net.err ||
  fail "station list: the short series: $(cat net.err)"
python3 "$source_dir/tests/run_stations_table_check.py" --stations ghcn.txt net.csv mirel \
  goettingen.txt::GM000002854 net-g.report heino.txt::NLM00006278 net-h.report \
  cabauw_1991-2020_tmax_tmin_rh.txt::UNLISTED net-c.report || fail "station list: the table"
# CSV: columns in another order, one more, a quoted comma, ids by file name.
printf '%s\r\n' 'elevation, name,country,longitude,latitude,station' \
  '-0.7,"Cabauw, mast",NL,4.926,51.971,cabauw_1991-2020_tmean_rh' \
  '+2.0,De Bilt ☂,NL,5.1797,52.0989,debilt_2000-2021_tmean_rh' >list.csv
"$build/apps/run-stations" --stations list.csv --table dew-net.csv "${netcdf[@]/net.nc/dew-net.nc}" dew table-dew.tsv 2>net.err ||
  fail "CSV station list: $(cat net.err)"
python3 "$source_dir/tests/run_stations_table_check.py" --stations list.csv dew-net.csv dew \
  cabauw_1991-2020_tmean_rh.txt 'out, 2020/cabauw-dew.report' debilt_2000-2021_tmean_rh.txt 'out, 2020/debilt.report' ||
  fail "CSV station list: the table"
if [ ${#netcdf[@]} -gt 0 ]; then
  /usr/bin/python3 "$source_dir/tests/run_stations_netcdf_check.py" net.nc net.csv mirel || fail "NetCDF mirel"
  /usr/bin/python3 "$source_dir/tests/run_stations_netcdf_check.py" dew-net.nc dew-net.csv dew || fail "NetCDF dew"
  ls ./*.nc.* 2>/dev/null && fail "NetCDF: staged files left behind"
fi
# A list or an option at fault stops the run before anything runs.
printf '%s\n' station,name,latitude,longitude,elevation 'heino,Heino,52.4,6.3,3.6' 'heino,again,91,6.3,' >bad-list.csv
rm -f usage.tsv.joblog usage.report
expect_usage_errors <<'CASES'
--stations bad-list.csv mirel usage.tsv|bad-list.csv:3: the latitude 91 is beyond 90 degrees
--stations bad-list.csv mirel usage.tsv|bad-list.csv:3: the station id "heino" is the one of line 2
--stations no-list.csv mirel usage.tsv|no station list no-list.csv (or not a regular file)
--stations list.csv --table list.csv mirel usage.tsv|the station list list.csv is the same file as the table list.csv (list.csv)
--map map.png mirel usage.tsv|--map needs --stations: the map takes the stations' coordinates from the list
--stations list.csv --map tablefolder mirel usage.tsv|--map tablefolder is a folder: give the map's file name
--stations list.csv --table u.png --map u.png mirel usage.tsv|the map u.png is the same file as the table u.png (u.png)
--stations list.csv --map map.svg mirel usage.tsv|the map map.svg is neither .png nor .pdf: GMT draws the map in one of those
--map-range 0/10 mirel usage.tsv|--map-range needs --map
--map-range 5/5 --stations list.csv --map m.png mirel usage.tsv|--map-range is MIN/MAX in °C with MIN below MAX, such as -10/25, not "5/5"
--map-range 1/+-5 --stations list.csv --map m.png mirel usage.tsv|--map-range is MIN/MAX in °C with MIN below MAX, such as -10/25, not "1/+-5"
--map-range 10/-3 --stations list.csv --map m.png mirel usage.tsv|--map-range is MIN/MAX in °C with MIN below MAX, such as -10/25, not "10/-3"
CASES
status=0
PATH="$PWD/nognuplot" "$build/apps/run-stations" --stations list.csv --map map.png mirel usage.tsv 2>usage.err || status=$?
[ "$status" = 2 ] && grep -qx "run-stations: --map needs GMT (Debian packages gmt, gmt-gshhg-low and ghostscript)" usage.err &&
  [ ! -e usage.tsv.joblog ] || fail "without gmt: status $status: $(cat usage.err)"
# A map that GMT fails to draw fails the run; the table is written all the
# same, and no staged map is left.
mkdir failing-gmt
printf '#!/bin/sh\necho "gmt: the drawing failed" >&2\nexit 1\n' >failing-gmt/gmt
chmod +x failing-gmt/gmt
status=0
PATH="$PWD/failing-gmt:$PATH" "$build/apps/run-stations" --stations ghcn.txt --table map-net.csv --map 'map, 1.png' \
  mirel net.tsv 2>map.err || status=$?
[ "$status" = 1 ] && grep -q "^run-stations: cannot draw the map map, 1.png: ." map.err &&
  grep -qx "run-stations: the map leaves out the stations without coordinates: UNLISTED" map.err &&
  cmp -s map-net.csv net.csv || fail "failing map: status $status: $(cat map.err)"
[ -z "$(ls map,* 2>/dev/null)" ] || fail "failing map: left behind: $(ls map,*)"
# The archives' own lists: ECA&D's, its ids matched to zero-padded ones,
# and ISD's; the table gets decimal degrees, and one line names the layout.
cp "$source_dir/tests/fixtures/ecad_stations.txt" "$source_dir/tests/fixtures/isd-history.csv" .
for list in "ecad_stations.txt|000041|ECA&D's stations.txt, degrees:minutes:seconds made decimal|GOETTINGEN,51.5,9.95,167" \
  "isd-history.csv|72503014732|ISD's isd-history.csv, a station's id its USAF and WBAN|LA GUARDIA AIRPORT,40.779,-73.880,3.4"; do
  IFS='|' read -r file id format fields <<<"$list"
  printf 'goettingen.txt\t1899\tarchive.report\t%s\n' "$id" >archive.tsv
  "$build/apps/run-stations" --stations "$file" --table archive.csv mirel archive.tsv 2>archive.err ||
    fail "$file: $(cat archive.err)"
  grep -qxF "run-stations: $file: read as $format" archive.err || fail "$file: $(cat archive.err)"
  python3 -c 'import csv, sys
rows = {",".join(r[c] for c in ("station", "name", "latitude", "longitude", "elevation"))
        for r in csv.DictReader(open(sys.argv[1], newline=""))}
sys.exit(0 if rows == {sys.argv[2]} else f"{sorted(rows)}")' archive.csv "$id,$fields" || fail "$file: the table"
done
# With GMT the map is the type its name says, in the range given.
if command -v gmt >/dev/null; then
  "$build/apps/run-stations" --stations list.csv --map 'dew map.PDF' --map-range -5/15 dew table-dew.tsv 2>pdf-map.err ||
    fail "PDF map: $(cat pdf-map.err)"
  [ "$(head -c 5 'dew map.PDF')" = "%PDF-" ] || fail "PDF map: not a PDF"
fi
echo "run-stations: station lists, NetCDF, the map's failure"

# ---- A signal at each phase of a run, each phase reached for certain: a
# station that blocks on a named pipe, and a gnuplot or GMT that does. The
# old reports, table, NetCDF file, pictures and map stay byte for byte, no
# staged file or folder is left, no program of the run still runs, the job
# log tells what ran, and one line says so.
mkdir phase phase-tmp phase-bin phase-gnuplot phase-gmt
printf '%s\t%s\t%s\t%s\n' goettingen.txt 1899 phase/a.report GM000002854 heino.txt 1991 phase/b.report NLM00006278 \
  goettingen.txt 1899 phase/c.report SHORT >phase.tsv
outputs=(--table phase.csv "${netcdf[@]/net.nc/phase.nc}" --stations ghcn.txt)
# What reaches each phase: the program, the folder put first on PATH.
phases=("running the stations|./phase-bin/mirel|")
if command -v gnuplot >/dev/null; then
  outputs+=(--plots phase-pictures)
  phases+=("writing the outputs|mirel|$PWD/phase-gnuplot")
fi
if command -v gmt >/dev/null; then
  outputs+=(--map phase.png)
  phases+=("writing the outputs|mirel|$PWD/phase-gmt")
fi
"$build/apps/run-stations" "${outputs[@]}" mirel phase.tsv 2>phase.err || fail "phase: the first run: $(cat phase.err)"
# A picture of a station not in the run stays as well.
[ -d phase-pictures ] && echo "an old picture" >phase-pictures/gone.png
old_outputs() { find phase phase-pictures phase.csv phase.nc phase.png -type f 2>/dev/null | sort | xargs sha256sum; }
old_outputs >phase.sha256
mkfifo phase-hold
# Each stand-in says it was reached, then waits on the pipe for ever.
cat >phase-bin/mirel <<'SCRIPT'
#!/bin/sh
read -r input
read -r report
read -r year
case $report in phase/b.report*) echo $$ >phase-reached; read -r never <phase-hold ;; esac
printf '%s\n%s\n%s\n' "$input" "$report" "$year" | exec mirel
SCRIPT
# (GMT runs in a folder of its own.)
printf '#!/bin/sh\necho $$ >"%s/phase-reached"\nread -r never <"%s/phase-hold"\n' "$PWD" "$PWD" >phase-gnuplot/gnuplot
cp phase-gnuplot/gnuplot phase-gmt/gmt
chmod +x phase-bin/* phase-gnuplot/* phase-gmt/*
for phase in "${phases[@]}"; do
  IFS='|' read -r phase_name program phase_path <<<"$phase"
  for signal in TERM INT HUP; do
    rm -f phase-reached
    TMPDIR=$PWD/phase-tmp PATH=$phase_path:$PATH "$build/apps/run-stations" "${outputs[@]}" "$program" phase.tsv 2>phase.err &
    pid=$!
    until [ -s phase-reached ]; do
      kill -0 "$pid" 2>/dev/null || fail "$phase_name ($phase_path): the run ended before the phase: $(cat phase.err)"
      sleep 0.05
    done
    kill "-$signal" "$pid"
    status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    case $signal in TERM) want=143 ;; INT) want=130 ;; HUP) want=129 ;; esac
    [ "$status" = "$want" ] || fail "$phase_name ($phase_path), $signal: status $status: $(cat phase.err)"
    grep -q "^run-stations: interrupted by $signal while $phase_name: .*; no output was changed; job log phase.tsv.joblog$" phase.err ||
      fail "$phase_name ($phase_path), $signal: [$(cat phase.err)]"
    ! kill -0 "$(cat phase-reached)" 2>/dev/null || fail "$phase_name ($phase_path), $signal: the blocked program still runs"
    grep -q $'\tgoettingen.txt\tphase/a.report\t0$' phase.tsv.joblog || fail "$phase_name, $signal: job log: $(cat phase.tsv.joblog)"
    [ "$(old_outputs)" = "$(cat phase.sha256)" ] || fail "$phase_name ($phase_path), $signal: an old output changed"
    left=$(find phase phase-pictures phase-tmp . -maxdepth 1 \( -name '*.report.*' -o -name '.pictures-*' -o -name 'phase.csv.*' \
      -o -name 'phase.nc.*' -o -name 'phase.png.*' -o -name 'phase.tsv.joblog.*' -o -name 'run-stations.*' \) 2>/dev/null)
    [ -z "$left" ] || fail "$phase_name ($phase_path), $signal: left behind: $left"
  done
done
echo "run-stations: a signal while the stations run and while the outputs are written keeps every old output"
