#!/usr/bin/env bash
# The same commit, built twice in two folders at two times with two umasks, gives the same
# artefacts, byte for byte; prints their checksums. For amd64: rectangle, rectangle.exe, the
# .deb and the .zip. For arm64: the program of the .deb, linked dynamically as Debian Policy
# asks, and the .deb. The first build's packages are kept in build/packages-ARCH.
#
#   .ci/reproducible.sh [amd64|arm64]   (amd64 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh

arch=${1:-amd64}
case $arch in
  amd64) need_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" ;;
  arm64)
    need_packages "${BUILD_PACKAGES[@]}" "${CROSS_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
    # The toolchain file names the emulator; without qemu-user-binfmt (see .ci/cross.sh).
    need_packages --no-install-recommends qemu-user
    ;;
  *)
    echo "usage: $0 [amd64|arm64]" >&2
    exit 2
    ;;
esac

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each architecture's builds, in the clone that is the current folder; they leave the
# packages in build/packages and name the artefacts, patterns relative to build/, in $artefacts.
builds_amd64() {
  quietly "configuring ci" cmake --preset ci -DBUILD_TESTING=OFF
  quietly "building ci" cmake --build --preset ci
  build_packages build/packages -DBUILD_TESTING=OFF
  artefacts=(ci/report/rectangle windows/report/rectangle.exe packages/*.deb packages/*.zip)
}
builds_arm64() {
  quietly "configuring arm64" cmake --preset arm64 -B build/arm64-package \
    -DRECTANGLE_STATIC=OFF -DBUILD_TESTING=OFF
  quietly "building arm64" cmake --build build/arm64-package
  pack build/arm64-package DEB build/packages
  artefacts=(arm64-package/report/rectangle packages/*.deb)
}

# Builds the commit in the folder $1 with the umask $2 (packed under 022 all the same, see
# pack), then lists the checksums of the artefacts, by name.
build() {
  local dir=$1 artefacts=()
  say "-- $arch, in $dir, umask $2"
  git clone -q --no-checkout "$PWD" "$dir"
  (
    umask "$2"
    cd "$dir"
    git checkout -q "$commit"
    "builds_$arch"
    cd build
    local pattern files=()
    for pattern in "${artefacts[@]}"; do
      mapfile -t -O "${#files[@]}" files < <(compgen -G "$pattern")
    done
    sha256sum "${files[@]}"
  )
}

build "$work/first" 022 >"$work/first.sha256"
sleep 2 # another second in every clock the build may read
build "$work/second/a/longer/path" 077 >"$work/second.sha256"
cat "$work/first.sha256"
rm -rf "build/packages-$arch"
mkdir -p build
cp -r "$work/first/build/packages" "build/packages-$arch"
if ! diff "$work/first.sha256" "$work/second.sha256" >/dev/null; then
  echo "Not reproducible: built again in another folder, the $arch artefacts differ:" >&2
  diff "$work/first.sha256" "$work/second.sha256" >&2 || true
  exit 1
fi
echo "Reproducible: the same $(wc -l <"$work/first.sha256") $arch artefacts from two builds of $commit"
