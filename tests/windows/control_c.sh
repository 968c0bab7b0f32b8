#!/usr/bin/env bash
# control-C at a console prompt, end to end under the emulator: Wine hands
# a SIGINT sent to a Windows process to its console handler as control-C.
#
#   control_c.sh <emulator> <program.exe> <work folder>
#
# A shell sees the low eight bits of STATUS_CONTROL_C_EXIT (C000013A): 58.
set -u
emulator=$1 program=$2 work=$3
name=$(basename "$program" .exe)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkfifo answers
exec 3<>answers  # a writer that never writes: the prompt waits
"$emulator" "$program" <answers >out.txt 2>err.txt &
pid=$!
for _ in $(seq 300); do
  grep -q "Input Filename" out.txt 2>/dev/null && break
  sleep 0.1
done
kill -INT "$pid"
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  echo "the program did not end on control-C"
  exit 1
fi
wait "$pid"
status=$?
expected_line="$name: error (200): program aborting due to control-C event"
failed=0
[ "$status" -eq 58 ] || { echo "status $status, expected 58"; failed=1; }
[ "$(cat err.txt)" = "$expected_line" ] || { echo "standard error: $(cat err.txt)"; failed=1; }
exit "$failed"
