# shellcheck shell=bash
# Sourced by the package checks, after tools/lib.sh: the usage, a folder for the run, and
# the start of the checks of the package in $package; fail and finish are the library's.
#
#   source .ci/package_checks.sh NAME KIND "$@"   (e.g. check-deb DEB)
checks_name=$1
(($# > 2)) || {
  echo "usage: .ci/$checks_name.sh $2..." >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Starts on the package in $package, if it is there.
starting_check() {
  echo "-- $package"
  [[ -f $package ]] && return
  fail "$package: no such file"
  return 1
}
