#!/usr/bin/env bash
# The same commit, built twice in two folders at two times with two umasks, gives the same
# rectangle, rectangle.exe, .deb and .zip, byte for byte. Prints their checksums. Both are
# packed under umask 022, as .ci/windows.sh packs them: CPack takes the modes of a .deb's
# members from it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
need_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Builds the commit in the folder $1 with the umask $2, then lists the checksums of the
# four artefacts, by name. Says on standard error what it is building.
build() {
  local dir=$1
  echo "-- in $dir, umask $2: rectangle, rectangle.exe, the .zip and the .deb" >&2
  git clone -q --no-checkout "$PWD" "$dir"
  (
    umask "$2"
    cd "$dir"
    git checkout -q "$commit"
    cmake --preset ci -DBUILD_TESTING=OFF >/dev/null
    cmake --build --preset ci >/dev/null
    cmake --preset package >/dev/null
    cmake --build --preset package >/dev/null
    echo "   rectangle built" >&2
    cmake --preset windows -DBUILD_TESTING=OFF >/dev/null
    cmake --build --preset windows >/dev/null
    echo "   rectangle.exe built" >&2
    umask 022
    cpack --config build/windows/CPackConfig.cmake -G ZIP -B build/packages >/dev/null
    cpack --config build/package/CPackConfig.cmake -G DEB -B build/packages >/dev/null
    cd build
    sha256sum ci/report/rectangle windows/report/rectangle.exe packages/*.deb packages/*.zip
  )
}

build "$work/first" 022 >"$work/first.sha256"
sleep 2 # another second in every clock the build may read
build "$work/second/a/longer/path" 077 >"$work/second.sha256"
cat "$work/first.sha256"
if ! diff "$work/first.sha256" "$work/second.sha256" >/dev/null; then
  echo "Not reproducible: built again in another folder, the artefacts differ:" >&2
  diff "$work/first.sha256" "$work/second.sha256" >&2 || true
  exit 1
fi
echo "Reproducible: the same four artefacts from two builds of $commit"
