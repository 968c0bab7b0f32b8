#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: both
# programs (and mkseries when it is built), answering --version, the
# many-stations tool beside them, and their manual pages, clean under groff.
set -euo pipefail
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in "$@"; do
  "$prefix/bin/$program" --version | grep -qx "$program [0-9]*\.[0-9]*\.[0-9]*"
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || { echo "missing $page"; exit 1; }
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
[ -f "$prefix/share/doc/mirel/README.md" ] || { echo "README not installed"; exit 1; }
[ -x "$prefix/bin/run-stations" ] || { echo "run-stations not installed beside the programs"; exit 1; }
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
