#!/usr/bin/env bash
# Re-records tests/fixtures/windows/CONSOLE.txt: the key records that Wine's graphical console
# (wineconsole under Xvfb, real X key events) and its terminal console (wine64 in a tmux pane,
# given what xterm sent for each key) deliver for every key of the key table in each state.
# Installs what it needs if missing, and builds the Windows test programs.
#   tests/windows/record.sh [wineconsole|wine-tty ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINDOWS_LIVE_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows --target key_recorder
exec python3 tests/windows/record.py build/windows/tests/windows/key_recorder.exe \
  tests/fixtures/windows "$@"
