#!/usr/bin/env bash
# keyprobe in every terminal the live test knows, the desktops' terminals and foot too:
# installs them, builds keyprobe and fixture_codes, types every press whose bytes are the
# terminal's alone, and prints how long each terminal and the whole step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
started=$EPOCHREALTIME
mapfile -t terminals < <(terminal_packages default desktop foot)
need_packages "${BUILD_PACKAGES[@]}" "${X_SESSION_PACKAGES[@]}" "${WAYLAND_SESSION_PACKAGES[@]}" \
  "${terminals[@]}"
installed=$EPOCHREALTIME
quietly "configuring" cmake --preset ci
cmake --build --preset ci --target keyprobe fixture_codes
log=$(mktemp --suffix=.live)
echo "typing into the terminals (every press: $log)"
status=0
# Each terminal's lines as they come: one terminal takes a minute or more.
python3 -u tests/terminals/live_test.py build/ci/report/keyprobe \
  build/ci/tests/terminals/fixture_codes 2>&1 | tee "$log" | {
  grep --line-buffered -E '^(skipped|FAILED|[^ ]+: [0-9]+ presses in|[0-9]+ terminals in)' || true
} || status=$?
awk -v from="$started" -v mid="$installed" -v to="$EPOCHREALTIME" \
  'BEGIN { printf "%.0f s in all, %.0f s of it installing\n", to - from, mid - from }'
if [ "$status" -ne 0 ]; then
  grep -q '^FAILED' "$log" || tail -n 40 "$log" >&2
  echo "the live test failed (status $status; every press is in $log)" >&2
  exit 1
fi
rm -f "$log"
