#!/usr/bin/env bash
# Re-records tests/fixtures/terminals/TERMINAL.txt: what xterm (its defaults, metaSendsEscape,
# modifyOtherKeys as a user may configure it), urxvt, kitty and foot send for every key of the
# key table in each state, typed as real key events under Xvfb (foot: under a headless sway).
# Installs what it needs if missing.
#   tests/terminals/record.sh [xterm|xterm-meta-esc|xterm-modify-other-keys|urxvt|kitty|foot ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/packages.sh
need_packages "${TERMINAL_PACKAGES[@]}" "${FOOT_PACKAGES[@]}"
exec python3 tests/terminals/record.py "$@"
