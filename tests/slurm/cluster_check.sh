#!/usr/bin/env bash
# The private test cluster: it comes up, runs a job array of four tasks
# (each in the folder it was submitted from, with the task's index, and a
# batch script given its arguments untouched), and when it is stopped
# nothing of it stays: no daemon, no job still running, no folder. Status
# 77 (skipped) outside root, as cluster.sh gives it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1-}" != --inside ]; then
  record=$(mktemp)
  trap 'rm -f "$record"' EXIT
  status=0
  "$here/cluster.sh" run "$here/cluster_check.sh" --inside "$record" "$$" || status=$?
  [ "$status" = 0 ] || exit "$status"
  dir=$(cat "$record")
  [ -n "$dir" ] && [ ! -e "$dir" ] || { echo "the cluster's folder [$dir] is still there"; exit 1; }
  # The daemons were started with the folder in their command lines, the
  # job left running with a sleep of its own.
  left=$(pgrep -a -f "$dir/|sleep 600\.0$$" || true)
  [ -z "$left" ] || { echo "left running after the cluster stopped: $left"; exit 1; }
  echo "the test cluster ran an array of 4 tasks and left nothing behind"
  exit 0
fi

record=$2
marker=$3
echo "$SLURM_TEST_CLUSTER" >"$record"
fail() { echo "$*"; tail -n 5 "$SLURM_TEST_CLUSTER/log/slurmctld.log" "$SLURM_TEST_CLUSTER/log/slurmd.log"; exit 1; }
work=$SLURM_TEST_CLUSTER/work
mkdir "$work"
cd "$work"

start=$(date +%s)
timeout 120 sbatch --wait --array=1-4 --output=task-%a.out \
  --wrap 'echo "$SLURM_ARRAY_TASK_ID $PWD $(hostname)"' >submit.out 2>&1 ||
  fail "sbatch --wait: $(cat submit.out)"
seconds=$(($(date +%s) - start))
for task in 1 2 3 4; do
  [ "$(cat "task-$task.out")" = "$task $work $(hostname)" ] || fail "task $task wrote: $(cat "task-$task.out")"
done

# A batch script that starts its arguments as given: no shell reads them.
printf '#!/bin/sh\nexec "$@"\n' >task.sh
job=$(sbatch --parsable --output=arguments.out task.sh /usr/bin/printf '[%s]\n' 'a b' "it's" "\$HOME" '') ||
  fail "sbatch --parsable: $job"
for _ in $(seq 300); do
  [ -z "$(squeue --noheader --jobs="$job" --format=%i 2>/dev/null)" ] && break
  sleep 0.2
done
[ "$(cat arguments.out)" = "$(printf '[%s]\n' 'a b' "it's" "\$HOME" '')" ] ||
  fail "the script's arguments came as: $(cat arguments.out)"

# A job still running when the cluster stops.
job=$(sbatch --parsable --output=/dev/null --wrap "sleep 600.0$marker") || fail "sbatch of a long job: $job"
for _ in $(seq 300); do
  [ "$(squeue --noheader --jobs="$job" --format=%T 2>/dev/null)" = RUNNING ] && break
  sleep 0.2
done
# RUNNING comes a moment before slurmd has started the job's program.
for _ in $(seq 100); do
  pgrep -f "sleep 600\.0$marker" >/dev/null && break
  sleep 0.2
done
pgrep -f "sleep 600\.0$marker" >/dev/null || fail "the long job did not start"
echo "sbatch --wait --array=1-4: ${seconds} s"
