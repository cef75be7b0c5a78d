#!/usr/bin/env bash
# Re-records tests/fixtures/terminals/TERMINAL.txt: what xterm (its defaults, metaSendsEscape,
# modifyOtherKeys as a user may configure it), urxvt, kitty and the desktops' terminals send
# for every key of the key table in each state, typed as real key events under Xvfb. Installs
# what it needs if missing.
#   tests/terminals/record.sh [TERMINAL ...]   (the names in terminals.tsv; all)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
mapfile -t terminals < <(terminal_packages default desktop foot)
need_packages "${X_SESSION_PACKAGES[@]}" "${WAYLAND_SESSION_PACKAGES[@]}" "${terminals[@]}"
exec python3 tests/terminals/record.py "$@"
