#!/usr/bin/env bash
# Names typed in Latin-1 (not UTF-8) under the emulator: read through the
# ANSI code page they open the files the user means (on the Linux side their
# names are UTF-8), and a diagnostic shows the full path as it was typed.
#
#   latin1_names.sh <emulator> <program.exe> <series> <expected report> <work folder>
#
# A shell sees diagnostic 29 as the low eight bits of C000001D.
set -u
emulator=$1 program=$2 series=$3 expected=$4 work=$5
name=$(basename "$program" .exe)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
e_latin1=$(printf '\351') e_utf8=$(printf '\303\251')
cp "$series" "caf${e_utf8}.txt"
failed=0

printf 'caf%s.txt\nr%sport.txt\n1991\n' "$e_latin1" "$e_latin1" |
  "$emulator" "$program" >out.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || { echo "status $status, expected 0: $(cat err.txt)"; failed=1; }
# The report names its input as typed, on its second line.
if ! LC_ALL=C grep -q "^ Input Filename    = caf${e_latin1}\.txt " "r${e_utf8}port.txt" ||
  ! cmp -s <(sed 2d "r${e_utf8}port.txt") <(sed 2d "$expected"); then
  echo "no report of caf${e_utf8}.txt under r${e_utf8}port.txt"
  failed=1
fi

printf 'miss%s.txt\nreport.txt\n1991\n' "$e_latin1" | "$emulator" "$program" >out.txt 2>err.txt
status=$?
[ "$status" -eq 29 ] || { echo "status $status, expected 29"; failed=1; }
LC_ALL=C grep -q "^$name: severe (29): file not found, unit 10, file [A-Z]:\\\\.*\\\\miss${e_latin1}\\.txt\$" err.txt ||
  { echo "standard error: $(cat err.txt)"; failed=1; }
exit "$failed"
