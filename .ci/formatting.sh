#!/usr/bin/env bash
# The C and C++ sources are laid out as clang-format 19 lays them out, with the repository's
# .clang-format: one pinned version, clang-format-19, which Debian 12 and 13 both have, so
# that every machine agrees. Names each file that it would change, and fails if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages "${FORMAT_PACKAGES[@]}"
clang-format-19 --version
while IFS= read -r -d '' file; do
  if ! clang-format-19 --dry-run --Werror "$file" 2>/dev/null; then
    fail "$file"
  fi
done < <(git ls-files -z '*.cpp' '*.h' '*.c')
((failures == 0)) || echo "Not laid out as clang-format-19 lays them out (clang-format-19 -i FILE does it):" >&2
finish formatting
