#!/usr/bin/env bash
# keyprobe in every terminal the live test knows, the desktops' terminals and foot too:
# installs them, builds keyprobe and fixture_codes, types every press whose bytes are the
# terminal's alone, one ctest test a terminal, and prints how long the whole step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
started=$EPOCHREALTIME
mapfile -t terminals < <(terminal_packages default desktop foot)
# A terminal this release lacks is left out here, and its set-up skipped, with the reason.
only_installable terminals
need_packages "${BUILD_PACKAGES[@]}" "${X_SESSION_PACKAGES[@]}" "${WAYLAND_SESSION_PACKAGES[@]}" \
  "${terminals[@]}"
installed=$EPOCHREALTIME
# The terminals that will be skipped are named, with the reason, when CMake reads the table.
configured=$(cmake --preset ci)
grep 'will be skipped' <<<"$configured" || true
cmake --build --preset ci --target keyprobe fixture_codes
echo "typing into the terminals, one test a terminal" \
  "(every press: build/ci/Testing/Temporary/LastTest.log)"
status=0
ctest --preset ci -L terminals || status=$?
awk -v from="$started" -v mid="$installed" -v to="$EPOCHREALTIME" \
  'BEGIN { printf "%.0f s in all, %.0f s of it installing\n", to - from, mid - from }'
if [ "$status" -ne 0 ]; then
  echo "the live test failed (status $status)" >&2
  exit 1
fi
