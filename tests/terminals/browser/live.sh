#!/usr/bin/env bash
# keyprobe in xterm.js and hterm in Chromium under Xvfb, typed with real key events: every
# press of their fixtures whose bytes are the terminal's alone must give its codes.
#   tests/terminals/browser/live.sh [xtermjs] [hterm]
set -euo pipefail
cd "$(dirname "$0")/../../.."
tests/terminals/browser/setup.sh
exec python3 tests/terminals/browser/live.py build/ci/report/keyprobe \
  build/ci/tests/terminals/fixture_codes "$@"
