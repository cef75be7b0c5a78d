#!/usr/bin/env bash
# Checks the Windows .zip as a Windows user meets it: one folder named after the package,
# with rectangle.exe, README.txt and LICENSE.txt at its top, the text files with CR LF line
# ends, and the licence followed by the notices of the runtimes in the program.
#
# usage: .ci/check-zip.sh ZIP...
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
need_packages unzip

(($#)) || {
  echo "usage: .ci/check-zip.sh ZIP..." >&2
  exit 2
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED $zip: $*" >&2
  failures=$((failures + 1))
}

for zip in "$@"; do
  echo "-- $zip"
  unzip -l "$zip"
  folder=$(basename "$zip" .zip)
  expected=$(printf '%s\n' "$folder/LICENSE.txt" "$folder/README.txt" "$folder/rectangle.exe")
  found=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  [[ $found == "$expected" ]] || fail "holds $(paste -sd' ' <<<"$found"), not $(paste -sd' ' <<<"$expected")"

  rm -rf "$work/unpacked"
  unzip -q -d "$work/unpacked" "$zip"
  for text in README.txt LICENSE.txt; do
    file=$work/unpacked/$folder/$text
    [[ -f $file ]] || continue
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file" || true)
    ((lines > 0 && lines == crlf)) || fail "$text: $crlf of $lines lines end with CR LF"
  done
  license=$work/unpacked/$folder/LICENSE.txt
  if [[ -f $license ]]; then
    for notice in "MIT License" "Copyright (c) 2026 the rectangle developers" \
      "GCC RUNTIME LIBRARY EXCEPTION" "Upstream-Name: mingw-w64"; do
      grep -qF "$notice" "$license" || fail "LICENSE.txt lacks '$notice'"
    done
  fi
done

if ((failures)); then
  echo "check-zip: $failures problems" >&2
  exit 1
fi
echo "check-zip: all passed ($# packages)"
