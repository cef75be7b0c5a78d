# Sourced by the package checks, after `set -euo pipefail`: the usage, a folder for the run,
# and `fail`, which notes a problem with the package in $package and goes on.
#
#   source .ci/package_checks.sh NAME KIND "$@"   (e.g. check-deb DEB)
checks_name=$1
(($# > 2)) || {
  echo "usage: .ci/$checks_name.sh $2..." >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED $package: $*" >&2
  failures=$((failures + 1))
}
# Starts on the package in $package, if it is there.
starting_check() {
  echo "-- $package"
  [[ -f $package ]] && return
  fail "no such file"
  return 1
}
# Ends the run: with status 1 if any check failed. $1 is the number of packages.
finish_checks() {
  if ((failures)); then
    echo "$checks_name: $failures problems" >&2
    exit 1
  fi
  echo "$checks_name: all passed ($1 packages)"
}
