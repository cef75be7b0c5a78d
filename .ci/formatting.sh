#!/usr/bin/env bash
# The C and C++ sources are laid out as clang-format lays them out: this system's, and that of
# the other Debian release the project builds on (clang-format 14 on Debian 12, 19 on 13; they
# differ on a few constructs, which the code avoids). The other one runs in a fresh Debian,
# on the commit checked out.
#
#   .ci/formatting.sh          here, then in the other release
#   .ci/formatting.sh --here   here only
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
need_packages clang-format
clang-format --version
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
echo "All laid out as it lays them out"
[ "${1:-}" != --here ] || exit 0
other=13
! grep -q '^VERSION_CODENAME=trixie$' /etc/os-release || other=12
bash .ci/fresh-debian.sh "$other" '.ci/formatting.sh --here'
