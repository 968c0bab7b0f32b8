#!/usr/bin/env bash
# A private one-node Slurm cluster for the tests: munged with a key of its
# own, slurmctld and slurmd, with their config, state, spool, sockets and
# logs in one temporary folder and on ports of their own. Nothing of the
# machine's own munge or Slurm setup is read or changed.
#
#   cluster.sh run COMMAND [ARG...]   starts a cluster, runs COMMAND with
#                                     SLURM_CONF and SLURM_TEST_CLUSTER (the
#                                     folder) set, stops the cluster (also
#                                     when COMMAND fails or a signal comes)
#                                     and ends with COMMAND's status
#   cluster.sh start                  starts one and prints what a client
#                                     needs: SLURM_CONF=... and
#                                     SLURM_TEST_CLUSTER=FOLDER
#   cluster.sh stop FOLDER            ends every process of that cluster and
#                                     removes its folder
#
# The daemons run in a PID namespace of their own, with its own /proc so
# that slurmd finds the processes of a job to end them. Stopping the cluster
# ends the daemons, the slurmstepd they start and every job process at once,
# whatever a job left running. The namespace also ends, at the latest, after
# an hour, so a test killed outright leaves nothing for long.
#
# $SLURM_TEST_MIN_JOB_AGE sets how many seconds a finished job stays known
# to scontrol (MinJobAge; 300 by default, as Slurm's own default).
#
# The daemons need root (slurmd starts jobs as their user, munged runs as
# the munge user): elsewhere the script ends with 77 (skipped) and says why,
# or with 1 when $MIREL_REQUIRE_CLUSTER is set. Statuses: 0 (or COMMAND's),
# 1 the cluster did not come up, 2 usage, 77 not root.
set -euo pipefail

usage() {
  echo "usage: cluster.sh run COMMAND [ARG...] | start | stop FOLDER" >&2
  exit 2
}
[ $# -ge 1 ] || usage

dir=
namespace_pid=

# Ends the namespace of the cluster in folder $1: its first process, below
# timeout and unshare. When it ends, the kernel ends every other process of
# the namespace, and unshare ends once they are all gone.
end_namespace() {
  local pid=${namespace_pid:-$(cat "$1/namespace.pid" 2>/dev/null || true)} unshare_pid init_pid
  [ -n "$pid" ] || return 0
  # A pid file of another folder, or of a process since gone and its number
  # taken again, names no cluster.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = timeout ] || return 0
  unshare_pid=$(pgrep -P "$pid" || true)
  init_pid=$([ -z "$unshare_pid" ] || pgrep -P "$unshare_pid" || true)
  if [ -n "$init_pid" ]; then
    kill -KILL "$init_pid" 2>/dev/null || true
  else
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  namespace_pid=
  rm -f "$1/namespace.pid"
}

stop() {
  case $1 in
    */slurm-cluster.??????) ;;
    *) echo "cluster.sh: $1 is not a test cluster's folder" >&2; return 1 ;;
  esac
  [ -f "$1/slurm.conf" ] || { echo "cluster.sh: $1 is not a test cluster's folder" >&2; return 1; }
  end_namespace "$1"
  rm -rf "$1"
}

# The cleanup of this script's own cluster, whatever state its start
# reached.
remove_own() {
  [ -n "$dir" ] || return 0
  end_namespace "$dir"
  rm -rf "$dir"
}

# Two free TCP ports on the loopback address, asked of the system.
free_ports() {
  python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))'
}

write_config() {
  local control_port node_port host
  read -r control_port node_port < <(free_ports)
  host=$(hostname -s)
  cat >"$dir/slurm.conf" <<CONFIG
ClusterName=mirel-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$control_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=${SLURM_TEST_MIN_JOB_AGE:-300}
MailProg=/bin/true
NodeName=node1 NodeAddr=127.0.0.1 NodeHostname=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=node1 Default=YES MaxTime=INFINITE State=UP
CONFIG
}

# Starts the daemons and waits until the node takes jobs; 1 when it does
# not, with the namespace ended.
launch() {
  # The namespace's first process starts the three daemons in the
  # foreground and ends as soon as one of them ends.
  setsid timeout -s KILL 3600 unshare --pid --fork --kill-child --mount-proc bash -c '
    dir=$1
    runuser -u munge -- munged --foreground --socket="$dir/munge/socket/munge.socket" \
      --key-file="$dir/munge/key/munge.key" --pid-file="$dir/munge/key/munged.pid" \
      --seed-file="$dir/munge/key/munged.seed" --log-file="$dir/munge/key/munged.log" &
    for _ in $(seq 100); do [ -S "$dir/munge/socket/munge.socket" ] && break; sleep 0.1; done
    slurmctld -D -i -f "$dir/slurm.conf" &
    slurmd -D -N node1 -f "$dir/slurm.conf" &
    wait -n' cluster "$dir" </dev/null >>"$dir/log/daemons.log" 2>&1 &
  namespace_pid=$!
  echo "$namespace_pid" >"$dir/namespace.pid"

  local state=
  for _ in $(seq 300); do
    state=$(sinfo --noheader --nodes=node1 --format=%T 2>/dev/null || true)
    [ "$state" = idle ] && return 0
    kill -0 "$namespace_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "cluster.sh: the node did not come up (state: ${state:-none})" >>"$dir/log/daemons.log"
  end_namespace "$dir"
  return 1
}

start() {
  local tool
  for tool in munged mungekey slurmctld slurmd sbatch sinfo unshare runuser python3; do
    command -v "$tool" >/dev/null ||
      { echo "cluster.sh: no $tool: install slurm-wlm and munge, or run tools/install-deps" >&2; exit 1; }
  done
  getent passwd munge >/dev/null || { echo "cluster.sh: no munge user: install munge" >&2; exit 1; }
  if [ "$(id -u)" != 0 ]; then
    local why="the test cluster needs root (slurmd starts jobs as their user, munged runs as munge)"
    # Where every test must run (CI), a skip is a failure.
    [ -z "${MIREL_REQUIRE_CLUSTER-}" ] || { echo "cluster.sh: $why, and MIREL_REQUIRE_CLUSTER is set" >&2; exit 1; }
    echo "skipped: $why" >&2
    exit 77
  fi

  dir=$(mktemp -d /tmp/slurm-cluster.XXXXXX)
  # munged wants its key folder its own, and a socket folder that everyone
  # may pass through (0711) but only it may write to, below folders that
  # everyone may pass through too.
  chmod 0711 "$dir"
  mkdir -m 0711 "$dir/munge" "$dir/munge/socket"
  mkdir -m 0700 "$dir/munge/key"
  mkdir "$dir/state" "$dir/spool" "$dir/log"
  chown -R munge: "$dir/munge"
  runuser -u munge -- mungekey --create --keyfile="$dir/munge/key/munge.key" 2>"$dir/log/mungekey.log" ||
    { cat "$dir/log/mungekey.log" >&2; exit 1; }

  export SLURM_CONF=$dir/slurm.conf
  # A port may be taken by another process between asking and binding it:
  # tried again on new ports.
  for _ in 1 2 3; do
    write_config
    launch && return 0
  done
  echo "cluster.sh: the cluster did not come up; the logs:" >&2
  tail -n 5 "$dir/log/daemons.log" "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2 || true
  exit 1
}

case $1 in
  start)
    [ $# = 1 ] || usage
    # A cluster that does not come up, or a signal while it starts, leaves
    # nothing behind.
    trap remove_own EXIT
    trap 'exit 143' TERM INT HUP
    start
    trap - EXIT TERM INT HUP
    echo "SLURM_CONF=$dir/slurm.conf"
    echo "SLURM_TEST_CLUSTER=$dir"
    ;;
  stop)
    [ $# = 2 ] || usage
    stop "$2"
    ;;
  run)
    [ $# -ge 2 ] || usage
    shift
    trap remove_own EXIT
    trap 'exit 143' TERM INT HUP
    start
    # COMMAND runs in the background so that a signal is handled at once:
    # passed on to it, then the cluster stopped.
    SLURM_TEST_CLUSTER=$dir "$@" &
    command_pid=$!
    trap 'kill -TERM "$command_pid" 2>/dev/null || true; exit 143' TERM INT HUP
    status=0
    wait "$command_pid" || status=$?
    exit "$status"
    ;;
  *) usage ;;
esac
