#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: both
# programs (and mkseries and report-table when they are built), answering
# --version with the project's version, the many-stations tool beside them
# with its gnuplot scripts, and their manual pages, clean under groff and
# showing the same version.
#   install_check.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build=$1
version=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in "$@"; do
  shown=$("$prefix/bin/$program" --version)
  [ "$shown" = "$program $version" ] || { echo "$program --version: $shown, not $version"; exit 1; }
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || { echo "missing $page"; exit 1; }
  grep -q "^\.TH [^ ]* 1 \"[^\"]*\" \"mirel $version\"" "$page" ||
    { echo "$page: its .TH line does not name mirel $version"; exit 1; }
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
[ -f "$prefix/share/doc/mirel/README.md" ] || { echo "README not installed"; exit 1; }
[ -x "$prefix/bin/run-stations" ] || { echo "run-stations not installed beside the programs"; exit 1; }
"$prefix/bin/run-stations" --help | grep -q "^usage: run-stations" || { echo "run-stations --help"; exit 1; }
page="$prefix/share/man/man1/run-stations.1"
if ! warnings=$(groff -man -ww -z "$page" 2>&1) || [ -n "$warnings" ]; then
  echo "$page: $warnings"
  exit 1
fi
for script in station network; do
  [ -f "$prefix/share/mirel/plots/$script.gp" ] || { echo "no gnuplot script $script.gp installed"; exit 1; }
done
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
