#!/usr/bin/env bash
# The input file turns up under the report's name after the dialog checked
# the names (a hard link made while the first year is asked for): the report
# is never opened on it, under the emulator too, where the file identity is
# Windows' volume serial number and file index.
#
#   input_under_report_name.sh <emulator> <program.exe> <series> <work folder>
#
# A shell sees diagnostic 47 as the low eight bits of C000002F.
set -u
emulator=$1 program=$2 series=$3 work=$4
name=$(basename "$program" .exe)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$series" in.txt
mkfifo answers
exec 3<>answers
"$emulator" "$program" <answers >out.txt 2>err.txt &
pid=$!
printf 'in.txt\nreport.txt\n' >&3
for _ in $(seq 300); do
  grep -q "First year" out.txt 2>/dev/null && break
  sleep 0.1
done
ln in.txt report.txt
printf '1991\n' >&3
wait "$pid"
status=$?
failed=0
[ "$status" -eq 47 ] || { echo "status $status, expected 47"; failed=1; }
grep -q "^$name: severe (47): write to READONLY file, unit 400, file [A-Z]:\\\\.*\\\\report.txt" err.txt ||
  { echo "standard error: $(cat err.txt)"; failed=1; }
cmp -s in.txt "$series" || { echo "the input file changed"; failed=1; }
exit "$failed"
