#!/usr/bin/env bash
# The long local campaign of one fuzz target, from its seed corpus:
#   fuzz/run_campaign.sh <target> [seconds]     (default 1800)
# Needs a built clang fuzz tree (fuzz/run_smoke.sh makes one in build-fuzz).
# The growing corpus, the log and any crash/leak/timeout input go to
# build-fuzz/campaign/<target>/; merge what is worth keeping into
# fuzz/corpus/<target>/ afterwards with -merge=1 (see run_smoke.sh).
# Runs one job; start two targets side by side on a two-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-1800}
build=${BUILD_DIR:-build-fuzz}
work=$build/campaign/$target
mkdir -p "$work/corpus"
exec "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$PWD/$work/" \
  "$work/corpus" "fuzz/corpus/$target" >"$work/log.txt" 2>&1
