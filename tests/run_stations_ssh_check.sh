#!/usr/bin/env bash
# tools/run-stations --transfer over real ssh: an sshd of the test's own on
# 127.0.0.1 and a free port, its host key, the user's key and every ssh
# setting in a temporary folder (~/.ssh is neither read nor changed). Two
# stations are sent there, run by the program found on that machine's PATH,
# and their reports brought back the same bytes as local runs; a missing
# input fails there with the program's diagnostic; nothing stays behind on
# the remote side. Without OpenSSH or rsync it fails and says what to
# install; status 77 (skipped) only where /run/sshd cannot be made.
set -euo pipefail
source_dir=$1
build=$2
for tool in /usr/sbin/sshd ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null ||
    { echo "no $tool: install openssh-server, openssh-client and rsync, or run tools/install-deps"; exit 1; }
done
if [ "$(id -u)" = 0 ]; then
  mkdir -p /run/sshd  # sshd's privilege separation folder, as its service makes it
elif [ ! -d /run/sshd ]; then
  echo "skipped: sshd needs /run/sshd, which only root can make"
  exit 77
fi

keys=$(mktemp -d)
sshd_pid=
stop() {
  [ -z "$sshd_pid" ] || { kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; }
  rm -rf "$keys"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP
fail() { echo "$*"; [ ! -f "$keys/sshd.log" ] || tail -n 5 "$keys/sshd.log"; exit 1; }
ssh_state() { ls -la --time-style=full-iso ~/.ssh 2>&1 || true; }
ssh_before=$(ssh_state)

user=$(id -un)
ssh-keygen -q -t ed25519 -N '' -C station-host -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -C station-user -f "$keys/user_key"
cp "$keys/user_key.pub" "$keys/authorized_keys"
# The remote PATH: the build's programs, and a program that ends with 0
# without writing a report, as when a report cannot come back.
mkdir "$keys/bin"
printf '#!/bin/sh\ncat >/dev/null\n' >"$keys/bin/noreport"
chmod +x "$keys/bin/noreport"
remote_path="$build/apps:$keys/bin:/usr/local/bin:/usr/bin:/bin"

# A free port: asked of the system, then taken by sshd (tried again if
# another process took it in between).
for _ in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$keys/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PidFile $keys/sshd.pid
AllowUsers $user
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv PATH=$remote_path
CONFIG
  cat >"$keys/ssh_config" <<CONFIG
Host station-node
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $keys/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
CONFIG
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$keys/host_key.pub")" >"$keys/known_hosts"
  # Bounded in time as well: a test killed outright leaves no sshd behind
  # for longer than that.
  timeout 900 /usr/sbin/sshd -D -e -f "$keys/sshd_config" </dev/null 2>"$keys/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    grep -q "Server listening" "$keys/sshd.log" && break
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -q "Server listening" "$keys/sshd.log" && break
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
done
[ -n "$sshd_pid" ] || fail "sshd did not start"
remote_program=$(ssh -F "$keys/ssh_config" station-node 'command -v mirel') || fail "no ssh login"
[ "$remote_program" = "$build/apps/mirel" ] || fail "the remote PATH finds [$remote_program]"

# The stations, in a folder of their own; the remote side runs in a folder
# of its own under its HOME that the run removes.
work=$(mktemp -d -p "$keys")
cd "$work"
tag=station-$$
mkdir data out local
cp "$source_dir/tests/data/goettingen_1899-1901_tmax_tmin_rh.txt" "data/$tag-goettingen.txt"
cp "$source_dir/examples/cabauw_1991-2020_tmax_tmin_rh.txt" "data/$tag cabauw.txt"
# A symbolic link to data outside what is sent: sent as the data it names.
cp "$source_dir/tests/data/goettingen_1899-1901_tmax_tmin_rh.txt" "$tag-linked.txt"
ln -s "../$tag-linked.txt" "data/$tag-link.txt"
printf '%s\t%s\t%s\n' \
  "data/$tag-goettingen.txt" 1899 out/goettingen.report \
  "data/$tag-missing.txt" 1991 out/missing.report \
  "data/$tag cabauw.txt" 1991 'out/cabauw, 1991.report' \
  "data/$tag-link.txt" 1899 out/link.report >remote.tsv
sed 's|\tout/|\tlocal/|' remote.tsv >local.tsv
export PATH="$build/apps:$build/apps/report-table:$PATH"
"$build/apps/run-stations" mirel local.tsv 2>local.err && fail "local: all done: $(cat local.err)"

status=0
HOME=$keys PARALLEL_SSH="ssh -F $keys/ssh_config" PARALLEL='--sshlogin station-node' \
  "$build/apps/run-stations" --transfer --table remote.csv mirel remote.tsv 3 2>remote.err || status=$?
[ "$status" = 1 ] || fail "remote: status $status: $(cat remote.err)"
grep -q "^data/$tag-missing.txt: status 29: mirel: severe (29): file not found, unit 10, file /.*/data/$tag-missing.txt\$" remote.err ||
  fail "remote: the missing station: $(cat remote.err)"
grep -qx "3 of 4 stations done; job log remote.tsv.joblog" remote.err || fail "remote: $(cat remote.err)"
[ "$(awk -F'\t' 'NR > 1 { print $3 }' remote.tsv.joblog | sort -u)" = station-node ] ||
  fail "remote: not every station ran on station-node: $(cat remote.tsv.joblog)"
for report in goettingen.report 'cabauw, 1991.report' link.report; do
  cmp "out/$report" "local/$report" || fail "remote: $report differs from a local run"
done
[ ! -e out/missing.report ] || fail "remote: a report of the missing station"
[ "$(grep -c . remote.csv)" = 37 ] || fail "remote: the table: $(cat remote.csv)"
[ -z "$(find out -type f ! -name goettingen.report ! -name 'cabauw, 1991.report' ! -name link.report)" ] ||
  fail "remote: staged reports left"

# A report that does not come back is not done, and an old report at its
# name stays as it was.
echo "an old report" >out/goettingen.report
status=0
HOME=$keys PARALLEL_SSH="ssh -F $keys/ssh_config" PARALLEL='--sshlogin station-node' \
  "$build/apps/run-stations" --transfer noreport remote.tsv 2>noreport.err || status=$?
[ "$status" = 1 ] && grep -qx "data/$tag-goettingen.txt: no report out/goettingen.report came back" noreport.err &&
  grep -qx "0 of 4 stations done; job log remote.tsv.joblog" noreport.err &&
  [ "$(cat out/goettingen.report)" = "an old report" ] || fail "no report back: status $status: $(cat noreport.err)"
[ -z "$(find out -type f ! -name goettingen.report ! -name 'cabauw, 1991.report' ! -name link.report)" ] ||
  fail "no report back: staged reports left"

remote_home=$(getent passwd "$user" | cut -d: -f6)
left=$(find "$remote_home/.parallel/tmp" -name "$tag*" 2>/dev/null || true)
[ -z "$left" ] || fail "remote: left behind: $left"
[ "$(ssh_state)" = "$ssh_before" ] || fail "$HOME/.ssh changed"
echo "run-stations over ssh: 3 of 4 stations through 127.0.0.1:$port, reports as local runs; a report that did not come back"
