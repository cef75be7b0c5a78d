#!/usr/bin/env bash
# Checks .deb packages of the program as a Debian packager would: the control fields, the
# files and their owners, a dynamically linked program of the package's architecture, a
# man page that man finds and formats without a warning, then lintian with every tag shown.
# Fails on any problem and on any lintian tag. Works on packages of any architecture.
#
# usage: .ci/check-deb.sh DEB...
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages "${PACKAGING_PACKAGES[@]}"

source .ci/package_checks.sh check-deb DEB "$@"

# The ELF machine readelf names for each Debian architecture the project builds for.
declare -A machine=([amd64]="Advanced Micro Devices X86-64" [arm64]="AArch64"
  [i386]="Intel 80386" [s390x]="IBM S/390" [armhf]="ARM")

for package in "$@"; do
  starting_check || continue
  dpkg-deb --info "$package"
  for field in Package Version Architecture Maintainer Depends Section Priority Description; do
    [[ -n $(dpkg-deb --field "$package" "$field") ]] || fail "$package: no $field field"
  done
  architecture=$(dpkg-deb --field "$package" Architecture)

  contents=$work/contents
  dpkg-deb --contents "$package" | tee "$contents"
  for path in ./usr/bin/rectangle ./usr/share/man/man1/rectangle.1.gz \
    ./usr/share/doc/rectangle/copyright ./usr/share/doc/rectangle/changelog.gz; do
    grep -q " $path\$" "$contents" || fail "$package: no $path"
  done
  awk '$2 != "root/root" { print "  " $0 }' "$contents" | grep . &&
    fail "$package: files not owned by root"
  awk '$6 !~ /^\.\/usr\// && $6 != "./" { print "  " $6 }' "$contents" | grep . &&
    fail "$package: files outside /usr"

  root=$work/root
  rm -rf "$root"
  dpkg-deb --extract "$package" "$root"
  program=$root/usr/bin/rectangle
  if [[ -f $program ]]; then
    # Debian Policy 10.1: the C library is linked dynamically.
    readelf --program-headers --wide "$program" | grep -q INTERP ||
      fail "$package: usr/bin/rectangle is not linked dynamically"
    # Nothing but the C library at run time: no C++ runtime to load. Its dynamic loader is
    # part of it, and named where it defines what the program uses (aarch64's stack guard).
    others=$(readelf --dynamic "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
      grep -Ev '^(lib(c|m)|ld-linux[-a-z0-9_]*|ld64)\.so\.[0-9]+$' || true)
    [[ -z $others ]] || fail "$package: usr/bin/rectangle needs more than the C library:" $others
    found=$(readelf --file-header "$program" | sed -n 's/^ *Machine: *//p')
    [[ $found == "${machine[$architecture]:-?}" ]] ||
      fail "$package: usr/bin/rectangle is for '$found', the package for $architecture"
  fi

  # A native package's changelog names the version it is.
  changelog=$root/usr/share/doc/rectangle/changelog.gz
  if [[ -f $changelog ]]; then
    entry=$(zcat "$changelog" | head -1)
    version=$(dpkg-deb --field "$package" Version)
    [[ $entry == "rectangle ($version) "* ]] ||
      fail "$package: the changelog's latest entry is '$entry', the package $version"
  fi

  # Where man looks once the package is installed: its own tree, as man-db searches /usr.
  page=$(MANPATH=$root/usr/share/man man --where rectangle 2>&1) ||
    fail "$package: man finds no page rectangle: $page"
  if [[ -f $root/usr/share/man/man1/rectangle.1.gz ]]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
      "$root/usr/share/man/man1/rectangle.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$package: the man page gives warnings: $warnings"
  fi

  echo "lintian --pedantic --display-info --display-experimental $(basename "$package")"
  tags=$work/tags
  # lintian notes on standard error that it runs as root; only its tags matter here.
  lintian --pedantic --display-info --display-experimental --fail-on none "$package" >"$tags" ||
    fail "$package: lintian did not run (status $?)"
  if [[ -s $tags ]]; then
    sed 's/^/  /' "$tags" >&2
    fail "$package: lintian gives $(wc -l <"$tags") tags"
  else
    echo "  no tags"
  fi
done

finish "$checks_name"
