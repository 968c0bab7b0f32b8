#!/usr/bin/env bash
# run-stations --slurm on the private test cluster.
#
#   run_stations_check.sh SOURCE BUILD          a 20-station network through
#       the cluster gives the same reports and table, byte for byte, as a
#       run on this machine; a run cancelled by SIGTERM while its array runs
#       keeps every old report and leaves no file and no job; sbatch refusing
#       the job is a usage error with its own message; a task that does not
#       see the run's token fails its stations with the reason
#   run_stations_check.sh SOURCE BUILD time-limit   a task killed by its time
#       limit (Slurm's minute, so this takes over a minute) fails its
#       stations with Slurm's state, the others done
#
# The cluster is started and stopped by cluster.sh; status 77 (skipped)
# outside root, as it gives it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
case_name=${3-network}

if [ -z "${SLURM_TEST_CLUSTER-}" ]; then
  exec "$here/cluster.sh" run "$here/run_stations_check.sh" "$source_dir" "$build" "$case_name"
fi

work=$(mktemp -d)
# A run in the background is ended with the test, whatever ends it.
pid=
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$source_dir"/examples/*_tmax_tmin_rh.txt "$source_dir"/tests/data/*_tmax_tmin_rh.txt "$work"
cd "$work"
run_stations=$build/apps/run-stations
mirel=$build/apps/mirel
fail() {
  echo "$*"
  tail -n 5 "$SLURM_TEST_CLUSTER/log/slurmctld.log" "$SLURM_TEST_CLUSTER/log/slurmd.log" || true
  exit 1
}

# A manifest of $2 stations over the bundled series, reports named $1N.report.
network() {
  local i series
  mapfile -t series < <(ls ./*_tmax_tmin_rh.txt)
  for i in $(seq 1 "$2"); do
    local input=${series[$(((i - 1) % ${#series[@]}))]#./}
    printf '%s\t%s\t%s\t%s\n' "$input" "$(sed 's/.*_\([0-9]\{4\}\)-.*/\1/' <<<"$input")" "$1$i.report" "s$i"
  done
}

# Nothing of a run left: no staged report, no work folder, no job.
nothing_left() {
  local left
  left=$(find . -name '.*' ! -name . -o -name '*.slurm.*' | head -n 3)
  [ -z "$left" ] || fail "$1: left behind: $left"
  [ -z "$(squeue --noheader --format=%i)" ] || fail "$1: a job is still there: $(squeue)"
}

# A program that takes its time on the series whose name says "slow", so
# that the task running it can be cancelled or killed at its time limit.
mkdir slow
cat >slow/mirel <<PROGRAM
#!/bin/sh
read -r input
case \$input in *slow*) sleep 300 ;; esac
{ echo "\$input"; cat; } | exec "$mirel" "\$@"
PROGRAM
chmod +x slow/mirel

if [ "$case_name" = time-limit ]; then
  cp heino_1991-2020_tmax_tmin_rh.txt heino_slow_1991-2020_tmax_tmin_rh.txt
  printf '%s\t1991\t%s\n' heino_1991-2020_tmax_tmin_rh.txt quick.report \
    heino_slow_1991-2020_tmax_tmin_rh.txt slow.report >limit.tsv
  echo old >slow.report
  status=0
  timeout 280 "$run_stations" --slurm --slurm-stations-per-task 1 --slurm-option=--time=1 \
    slow/mirel limit.tsv 2>limit.err || status=$?
  [ "$status" = 1 ] || fail "time limit: status $status: $(cat limit.err)"
  grep -q '^heino_slow_1991-2020_tmax_tmin_rh.txt: Slurm task 2 ended TIMEOUT' limit.err ||
    fail "time limit: no TIMEOUT for the slow station: $(cat limit.err)"
  grep -qx '1 of 2 stations done; job log limit.tsv.joblog' limit.err || fail "time limit: $(cat limit.err)"
  [ "$(cat slow.report)" = old ] || fail "time limit: the old report was changed"
  [ -s quick.report ] || fail "time limit: no report of the quick station"
  nothing_left "time limit"
  echo "run-stations --slurm: a task killed at its time limit failed its station with TIMEOUT"
  exit 0
fi

# ---- The network through the cluster, the same bytes as on this machine.
mkdir here cluster
network r 20 >network.tsv
cp ./*_tmax_tmin_rh.txt network.tsv here
(cd here && "$run_stations" --table table.csv mirel network.tsv 2 2>err) || fail "local run: $(cat here/err)"
status=0
# Two processors a task: each task runs two stations at once.
"$run_stations" --slurm --slurm-option=--cpus-per-task=2 --table cluster/table.csv mirel network.tsv 4 2>slurm.err || status=$?
[ "$status" = 0 ] || fail "--slurm: status $status: $(cat slurm.err)"
grep -qx '20 of 20 stations done; job log network.tsv.joblog' slurm.err || fail "--slurm said: $(cat slurm.err)"
for i in $(seq 1 20); do
  cmp "r$i.report" "here/r$i.report" || fail "report $i differs from the local run's"
done
cmp cluster/table.csv here/table.csv || fail "the table differs from the local run's"
nothing_left "--slurm"
echo "run-stations --slurm: 20 reports and the table the same as a local run's"

# ---- Refused before anything is submitted, or by sbatch: status 2.
refused() { # name expected-line command...
  local name=$1 want=$2 status=0
  shift 2
  "$@" 2>"$name.err" || status=$?
  [ "$status" = 2 ] || fail "$name: status $status, expected 2: $(cat "$name.err")"
  grep -qF -- "$want" "$name.err" || fail "$name: no [$want] in [$(cat "$name.err")]"
  nothing_left "$name"
}
sha256sum r*.report >reports.sha256
rs=$run_stations
refused jobs-percent 'JOBS with --slurm is how many tasks run at once' "$rs" --slurm mirel network.tsv 50%
refused jobs-plus 'JOBS with --slurm is how many tasks run at once' "$rs" --slurm mirel network.tsv +1
refused transfer '--transfer does not go with it' "$rs" --slurm --transfer mirel network.tsv
refused ssh-logins '$PARALLEL names machines to log in to' env PARALLEL='-S host1' "$rs" --slurm mirel network.tsv
refused owned-option 'run-stations sets --array itself' "$rs" --slurm --slurm-option=--array=1-3 mirel network.tsv
refused partition 'sbatch refused the job: sbatch: error:' "$rs" --slurm --slurm-option=--partition=none mirel network.tsv
refused no-sbatch '--slurm needs sbatch on PATH' env PATH="$build/apps" "$rs" --slurm mirel network.tsv
sha256sum --quiet -c reports.sha256 || fail "a refused run changed a report"
echo "run-stations --slurm: refusals are usage errors and change nothing"

# ---- A task that does not see the run's token (a node with another
# folder at that path) fails its stations with the reason; the tasks start
# a few seconds late, once the token has been changed under them.
status=0
"$run_stations" --slurm --slurm-option=--begin=now+4 mirel network.tsv 2 2>token.err &
pid=$!
for _ in $(seq 100); do
  token=$(find . -maxdepth 2 -path './network.tsv.slurm.*/token' | head -n 1)
  [ -z "$token" ] || break
  sleep 0.05
done
[ -n "$token" ] || fail "no token file"
echo other >"$token"
wait "$pid" || status=$?
pid=
[ "$status" = 1 ] || fail "a task without its token: status $status: $(cat token.err)"
grep -q "^cabauw_1991-2020_tmax_tmin_rh.txt: Slurm task 1 ended FAILED (run-stations: node node1 does not see the run's token file $work/network.tsv.slurm.[^/]*/token: run from a folder every node sees)\$" token.err ||
  fail "a task without its token said: $(cat token.err)"
grep -qx '0 of 20 stations done; job log network.tsv.joblog' token.err || fail "$(cat token.err)"
sha256sum --quiet -c reports.sha256 || fail "a failed run changed a report"
nothing_left token
echo "run-stations --slurm: a task that does not see the run's token fails its stations with the reason"

# ---- SIGTERM while the array runs: cancelled, old reports kept.
network r 20 | awk -F '\t' -v OFS='\t' 'NR == 7 { $1 = "heino_slow_1991-2020_tmax_tmin_rh.txt"; $2 = 1991 } 1' >cancel.tsv
cp heino_1991-2020_tmax_tmin_rh.txt heino_slow_1991-2020_tmax_tmin_rh.txt
"$run_stations" --slurm --slurm-stations-per-task 5 slow/mirel cancel.tsv 2 2>cancel.err &
pid=$!
for _ in $(seq 300); do
  pgrep -f 'sleep 300$' >/dev/null && break
  sleep 0.1
done
pgrep -f 'sleep 300$' >/dev/null || fail "the slow station did not start: $(cat cancel.err)"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 143 ] || fail "cancel: status $status: $(cat cancel.err)"
grep -q 'interrupted by TERM while running the stations' cancel.err || fail "cancel said: $(cat cancel.err)"
sha256sum --quiet -c reports.sha256 || fail "the cancelled run changed a report"
nothing_left cancel
! pgrep -f 'sleep 300$' >/dev/null || fail "cancel: the slow station still runs"
echo "run-stations --slurm: SIGTERM cancelled the array, every old report kept, nothing left"
