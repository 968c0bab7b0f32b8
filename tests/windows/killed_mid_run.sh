#!/usr/bin/env bash
# A run killed outright (SIGKILL to the Windows process) while its month
# files exist leaves none of them in Windows' temporary folder: the system
# deletes them when their handles close.
#
#   killed_mid_run.sh <emulator> <program.exe> <work folder>
set -u
emulator=$1 program=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
temporaries=("${WINEPREFIX:-$HOME/.wine}"/drive_c/users/*/Temp)
temporary=${temporaries[0]}
[ -d "$temporary" ] || { echo "no temporary folder of Wine found"; exit 1; }
mine() { find "$temporary" -mindepth 1 -maxdepth 1 -name '.textio-*' | wc -l; }
before=$(mine)
# 1000 years: long enough to be caught with its month files open.
awk 'BEGIN { for (day = 0; day < 365243; ++day) print "20 10 50" }' > in.txt
printf 'in.txt\nout.txt\n1001\n' > answers
"$emulator" "$program" <answers >/dev/null 2>err.txt &
pid=$!
seen=0
for _ in $(seq 600); do
  [ "$(mine)" -gt "$before" ] && { seen=1; break; }
  sleep 0.02
done
kill -KILL "$pid"
wait "$pid"
[ "$seen" -eq 1 ] || { echo "the run made no month file in time"; exit 1; }
sleep 1
after=$(mine)
[ "$after" -le "$before" ] || { echo "month files left behind: $((after - before))"; exit 1; }
