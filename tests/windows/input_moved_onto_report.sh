#!/usr/bin/env bash
# The input file takes the report's name while the run reads it (`mv`, or a
# link under the report's name and the input's own name removed): its old
# name leads nowhere by the time the report is opened, yet the file it is
# is never written over, under the emulator too.
#
#   input_moved_onto_report.sh <emulator> <program.exe> <work folder> mv|relink
#
# The series is long (1400 years), so that the run is still busy when the
# input is seen read: its access time, set far back, moves on the first
# read (the folder must not be on a file system mounted noatime). A shell sees diagnostic
# 47 as the low eight bits of C000002F.
set -u
emulator=$1 program=$2 work=$3 how=$4
name=$(basename "$program" .exe)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
awk 'BEGIN { for (y = 1991; y < 3391; ++y) {
               leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0
               for (d = 0; d < 365 + leap; ++d) print "20 10 50" } }' >in.txt
cp in.txt expected.txt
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
esac
wait "$pid"
status=$?
failed=0
[ "$opened" -eq 1 ] || { echo "the input was never seen read"; failed=1; }
[ "$status" -eq 47 ] || { echo "status $status, expected 47"; failed=1; }
grep -q "^$name: severe (47): write to READONLY file, unit 400, file [A-Z]:\\\\.*\\\\report.txt" err.txt ||
  { echo "standard error: $(cat err.txt)"; failed=1; }
cmp -s report.txt expected.txt || { echo "the input was written over"; failed=1; }
exit "$failed"
