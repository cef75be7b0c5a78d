#!/usr/bin/env bash
# Re-records tests/fixtures/terminals/TERMINAL.txt: what xterm (with its defaults and with
# metaSendsEscape), urxvt and kitty send for every key of the key table in each state,
# typed as real key events under Xvfb. Installs the packages it needs when missing.
#   tests/terminals/record.sh [xterm|xterm-meta-esc|urxvt|kitty ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/packages.sh
need_packages "${TERMINAL_PACKAGES[@]}"
exec python3 tests/terminals/record.py "$@"
