#!/usr/bin/env bash
# The README's install straight after tools/run, as its user: `sudo cmake --install
# build/default --prefix /usr/local` installs the program, which prints the report, and its
# man page, and CONTRIBUTING's `sudo xargs rm < build/default/install_manifest.txt` takes
# every file away again. Another prefix, for a machine that is not a throwaway one, leaves
# /usr/local alone (and man is not asked to find the page there).
#
#   .ci/install-check.sh [PREFIX]   (/usr/local by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
prefix=${1:-/usr/local}
[[ $prefix != /usr/local ]] || need_packages man-db
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say "-- tools/run, with no terminal: the program does not wait"
tools/run </dev/null >"$work/run.txt" || fail "tools/run: status $?"
cmp -s "$work/run.txt" tests/fixtures/report.txt || fail "tools/run did not print the report"

say "-- the install, into $prefix"
manifest=build/default/install_manifest.txt
as_root rm -f "$manifest"
as_root cmake --install build/default --prefix "$prefix" || fail "cmake --install: status $?"
[[ -f $manifest ]] || fail "cmake --install wrote no $manifest"
cat "$manifest" && echo
for file in bin/rectangle share/man/man1/rectangle.1.gz share/doc/rectangle/copyright \
  share/doc/rectangle/changelog.gz; do
  [[ -f $prefix/$file ]] || fail "$prefix/$file: not installed"
done
if [[ $prefix == /usr/local ]]; then
  # man may name the page through /usr/local/man, Debian's link to share/man.
  page=$(man -w rectangle 2>&1) || true
  [[ -e $page && $page -ef "$prefix/share/man/man1/rectangle.1.gz" ]] ||
    fail "man -w rectangle: $page"
  program=$(command -v rectangle) || true
  [[ $program == "$prefix/bin/rectangle" ]] || fail "rectangle on PATH: '$program'"
else
  program=$prefix/bin/rectangle
fi
"$program" </dev/null >"$work/report.txt" || fail "$program: status $?"
cmp -s "$work/report.txt" tests/fixtures/report.txt ||
  fail "$program did not print the report: $(od -c "$work/report.txt" | head -n 3)"

say "-- the uninstall, from $manifest"
if [[ -f $manifest ]]; then
  as_root xargs rm <"$manifest" || fail "xargs rm: status $?"
  while IFS= read -r file; do
    [[ ! -e $file ]] || fail "$file: still there after the uninstall"
  done <"$manifest"
fi
finish install-check
