#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64, its tests run under Wine, then the
# Windows .zip and the Debian .deb, and their checks.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINDOWS_LIVE_PACKAGES[@]}" \
  "${PACKAGING_PACKAGES[@]}"

# One private prefix for the run, the one the windows test preset names. A persistent
# server, started before the tests with Wine's services already up, keeps those services
# from starting inside a test and holding CTest's output open; it always ends with the run.
# No display: DISPLAY empty keeps Wine off X, and its Wayland driver is not loaded (Wine 10
# looks for a Wayland display, and says on standard error when there is no runtime folder to
# look in, as under su or in a chroot).
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winewayland.drv=d" DISPLAY=
# Debian's wine64 alone puts neither of these on PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
stop_wine() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
}
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
stop_wine
echo "== Wine: its server and services, in $WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
quietly "starting Wine" "$wine" wineboot

echo "== Windows build, tested under Wine"
quietly "configuring" cmake --preset windows
cmake --build --preset windows
tested build/windows ctest --preset windows

echo "== packages"
quietly "configuring" cmake --preset package
cmake --build --preset package
packages=build/packages
rm -rf "$packages"
pack build/windows ZIP "$packages"
pack build/package DEB "$packages"
bash .ci/check-zip.sh "$packages"/*.zip
bash .ci/check-deb.sh "$packages"/*.deb
