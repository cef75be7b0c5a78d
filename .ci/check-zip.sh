#!/usr/bin/env bash
# Checks the Windows .zip as a Windows user meets it: one folder named after the package,
# with rectangle.exe, README.txt and LICENSE.txt at its top, the text files with CR LF line
# ends, a README for a Windows user, and the licence followed by the notices of the runtimes
# in the program.
#
# usage: .ci/check-zip.sh ZIP...
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages unzip

source .ci/package_checks.sh check-zip ZIP "$@"

for package in "$@"; do
  starting_check || continue
  unzip -l "$package"
  folder=$(basename "$package" .zip)
  expected=$(printf '%s\n' "$folder/LICENSE.txt" "$folder/README.txt" "$folder/rectangle.exe")
  found=$(unzip -Z1 "$package" | grep -v '/$' | sort)
  [[ $found == "$expected" ]] || fail "$package: holds $(paste -sd' ' <<<"$found"), not $(paste -sd' ' <<<"$expected")"

  rm -rf "$work/unpacked"
  unzip -q -d "$work/unpacked" "$package"
  for text in README.txt LICENSE.txt; do
    file=$work/unpacked/$folder/$text
    [[ -f $file ]] || continue
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file" || true)
    ((lines > 0 && lines == crlf)) || fail "$package: $text: $crlf of $lines lines end with CR LF"
  done
  # Written for a Windows user: nothing of how the program is built or tested here.
  readme=$work/unpacked/$folder/README.txt
  if [[ -f $readme ]]; then
    builders=$(grep -n -i -w -E 'wine|debian|chroot|debootstrap|qemu|emulator|cmake|ctest|ci' \
      "$readme" || true)
    [[ -z $builders ]] || fail "$package: README.txt speaks of the build: $builders"
  fi
  license=$work/unpacked/$folder/LICENSE.txt
  if [[ -f $license ]]; then
    for notice in "MIT License" "Copyright (c) 2026 the rectangle developers" \
      "GCC RUNTIME LIBRARY EXCEPTION" "Upstream-Name: mingw-w64"; do
      grep -qF "$notice" "$license" || fail "$package: LICENSE.txt lacks '$notice'"
    done
  fi
done

finish "$checks_name"
