#!/usr/bin/env bash
# keyprobe in foot, under a headless sway run as nobody, typed into by the tests' own virtual
# keyboard. Installs what it needs and builds keyprobe; a skip (status 77: something missing)
# fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
need_packages "${BUILD_PACKAGES[@]}" "${FOOT_PACKAGES[@]}"
echo "foot: $(foot --version), sway: $(sway --version)"
cmake --preset ci >/dev/null
cmake --build --preset ci --target keyprobe
status=0
python3 tests/terminals/live_test.py build/ci/report/keyprobe foot || status=$?
if [ "$status" -ne 0 ]; then
  echo "foot: the live test failed (status $status)" >&2
  exit 1
fi
