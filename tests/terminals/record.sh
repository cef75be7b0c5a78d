#!/usr/bin/env bash
# Re-records tests/fixtures/terminals/TERMINAL.txt: what xterm (its defaults, metaSendsEscape,
# modifyOtherKeys as a user may configure it), urxvt, kitty and the desktops' terminals send
# for every key of the key table in each state, typed as real key events under Xvfb. Installs
# what the named set-ups need if missing, leaving out the terminals this release lacks.
#   tests/terminals/record.sh [TERMINAL ...]   (the names in terminals.tsv; all)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
setups=("$@")
((${#setups[@]})) || setups=(default desktop foot)
mapfile -t packages < <(terminal_packages "${setups[@]}")
mapfile -t sessions < <(terminal_sessions "${setups[@]}")
for session in "${sessions[@]}"; do
  case $session in
    x) packages+=("${X_SESSION_PACKAGES[@]}") ;;
    wayland) packages+=("${WAYLAND_SESSION_PACKAGES[@]}") ;;
  esac
done
only_installable packages
need_packages "${packages[@]}"
exec python3 tests/terminals/record.py "$@"
