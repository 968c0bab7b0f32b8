#!/usr/bin/env bash
# The input file changes while the run reads it, under the emulator:
#   mv, relink  it takes the report's name (`mv`, or a link under the
#               report's name and its own name removed): its old name leads
#               nowhere by the time the report is opened, yet the file it is
#               is never written over (47);
#   rewrite     its first value is written over in place during the first
#               reading: the second reading takes other bytes (24).
#
#   input_changed_during_run.sh <emulator> <program.exe> <work folder> mv|relink|rewrite
#
# The series is long (1400 years, each value with eight decimals), so that
# the run is still busy when the input is seen read: its access time, set far back, moves on the first
# read (the folder must not be on a file system mounted noatime). A shell
# sees diagnostic n as the low eight bits of C0000000 + n.
set -u
emulator=$1 program=$2 work=$3 how=$4
name=$(basename "$program" .exe)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
awk 'BEGIN { for (y = 1991; y < 3391; ++y) {
               leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0
               for (d = 0; d < 365 + leap; ++d) print "20.00000000 10.00000000 50.00000000" } }' >original.txt

# One run: the change made as soon as the input is seen read.
run_once() {
  rm -f in.txt report.txt out.txt err.txt answers
  cp original.txt in.txt
  touch -a -d 2000-01-01 in.txt
  set_back=$(stat -c %X in.txt)
  mkfifo answers
  exec 3<>answers
  "$emulator" "$program" <answers >out.txt 2>err.txt &
  pid=$!
  printf 'in.txt\nreport.txt\n1991\n' >&3
  opened=0
  while [ "$(stat -c %X in.txt)" = "$set_back" ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.01
  done
  [ "$(stat -c %X in.txt)" != "$set_back" ] && opened=1
  case $how in
    mv) mv in.txt report.txt ;;
    relink) ln in.txt report.txt && rm in.txt ;;
    rewrite) printf '21' 1<>in.txt ;;  # in place, by the shell itself: at once
  esac
  wait "$pid"
  status=$?
  exec 3>&-
}

failed=0
if [ "$how" = rewrite ]; then
  # The rewrite must land between the two readings: when it comes only
  # after the second one has passed the start (a run ending with 0 and the
  # report of the old bytes), the race was lost, not the check; try again.
  for attempt in 1 2 3 4 5; do
    run_once
    if [ "$status" -ne 0 ] || [ ! -e report.txt ]; then break; fi
  done
  [ "$opened" -eq 1 ] || { echo "the input was never seen read"; failed=1; }
  [ "$status" -eq 24 ] || { echo "status $status, expected 24 (attempt $attempt)"; failed=1; }
  grep -q "^$name: severe (24): end-of-file during read, unit 10, file [A-Z]:\\\\.*\\\\in.txt" err.txt ||
    { echo "standard error: $(cat err.txt)"; failed=1; }
  [ ! -e report.txt ] || { echo "a report was written"; failed=1; }
else
  run_once
  [ "$opened" -eq 1 ] || { echo "the input was never seen read"; failed=1; }
  [ "$status" -eq 47 ] || { echo "status $status, expected 47"; failed=1; }
  grep -q "^$name: severe (47): write to READONLY file, unit 400, file [A-Z]:\\\\.*\\\\report.txt" err.txt ||
    { echo "standard error: $(cat err.txt)"; failed=1; }
  cmp -s report.txt original.txt || { echo "the input was written over"; failed=1; }
fi
exit "$failed"
