#!/usr/bin/env bash
# Records tests/fixtures/terminals/xtermjs.txt and hterm.txt: what xterm.js and hterm, each
# in a page in Chromium under Xvfb, send for every key of the key table in each state, typed
# as real key events; then prints how each recording fares against the key chart.
#   tests/terminals/browser/record.sh [xtermjs] [hterm]
set -euo pipefail
cd "$(dirname "$0")/../../.."
tests/terminals/browser/setup.sh
exec python3 tests/terminals/browser/record.py "$@"
