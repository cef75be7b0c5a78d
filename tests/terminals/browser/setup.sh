#!/usr/bin/env bash
# Installs what the browser terminals need: Chromium from Debian, and xterm.js and hterm from
# the npm registry as package-lock.json pins them (by version and integrity hash, which
# `npm ci` checks), in a cache folder named by the lock's hash that bridge.py serves from.
# Builds keyprobe and the fixture tools too.
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tools/lib.sh
# The display server, xdotool and xset, Chromium, a font; what building keyprobe takes.
need_packages "${BUILD_PACKAGES[@]}" python3 xvfb x11-xserver-utils xdotool chromium \
  fonts-dejavu-core
command -v npm >/dev/null || need_packages npm
lock=tests/terminals/browser/package-lock.json
cache="${BROWSER_TERMINALS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rectangle-browser-terminals}"
folder="$cache/$(sha256sum "$lock" | cut -c1-16)"
# Installed beside the folder and then moved in, so that an install cut short is not taken
# for a whole one.
if [ ! -d "$folder" ]; then
  rm -rf "$folder.partial"
  mkdir -p "$folder.partial"
  cp tests/terminals/browser/package.json "$lock" "$folder.partial/"
  (cd "$folder.partial" && npm ci --ignore-scripts --no-audit --no-fund --cache npm-cache)
  mv "$folder.partial" "$folder"
fi
cmake --preset ci >/dev/null
cmake --build --preset ci --target keyprobe fixture_codes fixture_verdicts >/dev/null
