#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: both
# programs (and mkseries when it is built), answering --version with the
# project's version, the many-stations tool beside them, and their manual
# pages, clean under groff and showing the same version.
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
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
