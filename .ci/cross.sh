#!/usr/bin/env bash
# The program on other processors: arm64 and s390x cross-built with Debian's cross compilers
# and their whole suite run under qemu-user (called by CTest, nothing registered with the
# kernel), i386 cross-built and its suite run natively on the x86-64 kernel. Then the bits of
# the measures for a fixed table, compared across them and x86-64 builds at -O0,
# -O3 -march=native, -Ofast and -Ofast with x87 arithmetic, and the arm64 .deb, checked and
# built twice.
# Usage: .ci/cross.sh [arm64|s390x|i386|all]   (all by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

case "${1:-all}" in
  all) targets=(arm64 s390x i386) ;;
  arm64 | s390x | i386) targets=("$1") ;;
  *)
    echo "usage: $0 [arm64|s390x|i386|all]" >&2
    exit 2
    ;;
esac

need_packages "${BUILD_PACKAGES[@]}" "${CROSS_PACKAGES[@]}" "${TERMINAL_PACKAGES[@]}" \
  "${PACKAGING_PACKAGES[@]}"
# Without its recommended qemu-user-binfmt, which would register the emulators with the
# kernel for the whole machine.
need_packages --no-install-recommends qemu-user

bits=build/cross-bits
rm -rf "$bits"
mkdir -p "$bits"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
timed() {
  local name=$1 from=$EPOCHREALTIME
  shift
  "$@"
  times+=("$(awk -v from="$from" -v to="$EPOCHREALTIME" 'BEGIN { printf "%6.0f s", to - from }')  $name")
}

# Runs the program $2 of the build in build/$1 as CTest runs it there: under the build's
# emulator, if it has one.
run_in() {
  local build=build/$1 program=$2 emulator
  shift 2
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
  IFS=';' read -r -a emulator <<<"$emulator"
  "${emulator[@]}" "$build/$program" "$@"
}
# The measures' bits from the build in build/$1.
measure_bits() {
  run_in "$1" tests/measure_bits >"$bits/$1.txt"
}

suite() {
  local target=$1
  echo "== $target: build"
  cmake --preset "$target" | { grep -E '^-- (Geometry|GoogleTest):' || true; }
  cmake --build --preset "$target"
  echo "== $target: tests"
  ctest --preset "$target"
  # What could not run there, and why (an emulator's limits).
  grep -h -A1 ': Skipped$' "build/$target/Testing/Temporary/LastTest.log" |
    grep -v -e ': Skipped$' -e '^--$' | sort | uniq -c | sed 's/^/   skipped: /' || true
  measure_bits "$target"
  echo "== $target: the geometry's tests and bits at -Ofast -ffast-math"
  cmake --preset "$target" -B "build/$target-fastmath" -DCMAKE_CXX_FLAGS=-ffast-math \
    "-DCMAKE_CXX_FLAGS_RELEASE=-Ofast -DNDEBUG" >/dev/null
  cmake --build "build/$target-fastmath" --target unit_tests measure_bits >/dev/null
  run_in "$target-fastmath" tests/unit_tests --gtest_filter='Point.*:Segment.*:Rectangle.*' \
    --gtest_brief=1
  measure_bits "$target-fastmath"
}

for target in "${targets[@]}"; do
  timed "$target: build and suite" suite "$target"
done

# x86-64 references: only the table's program is built.
reference() {
  local name=$1
  shift
  cmake "$@" >/dev/null
  cmake --build "build/$name" --target measure_bits >/dev/null
  measure_bits "$name"
}
bits_compared() {
  echo "== the measures' bits, compared across targets and flags"
  reference x86-64-O0 -S . -B build/x86-64-O0 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O0
  reference native --preset native
  reference fastmath --preset fastmath
  # x86-64 with the x87 unit for double, as i386 has it, and flush-to-zero at start-up.
  reference x86-64-x87 --preset fastmath -B build/x86-64-x87 \
    "-DCMAKE_CXX_FLAGS=-ffast-math -mfpmath=387"
  cmake --build build/x86-64-x87 --target unit_tests >/dev/null
  build/x86-64-x87/tests/unit_tests --gtest_filter='Point.*:Segment.*:Rectangle.*' --gtest_brief=1
  local file failed=0
  for file in "$bits"/*.txt; do
    if cmp -s "$bits/x86-64-O0.txt" "$file"; then
      echo "   same as x86-64 -O0: $(basename "$file" .txt) ($(wc -l <"$file") rectangles)"
    else
      echo "   DIFFERENT from x86-64 -O0: $(basename "$file" .txt)" >&2
      diff "$bits/x86-64-O0.txt" "$file" | head -n 10 >&2 || true
      failed=1
    fi
  done
  return "$failed"
}
timed "bits compared" bits_compared

# The arm64 package, from the arm64 build and again from a clone in another folder built
# under another umask: the same bytes. Both packed under umask 022 (see .ci/windows.sh).
# Linked dynamically, as Debian Policy asks of a package, like the package preset.
package_build() {
  cmake --preset arm64 -B build/arm64-package -DRECTANGLE_STATIC=OFF -DBUILD_TESTING=OFF \
    >/dev/null
  cmake --build build/arm64-package >/dev/null
}
arm64_package() {
  echo "== arm64 package"
  local commit first second
  commit=$(git rev-parse HEAD)
  rm -rf build/packages-arm64
  package_build
  (umask 022 && cpack --config build/arm64-package/CPackConfig.cmake -G DEB \
    -B build/packages-arm64 >/dev/null)
  first=$(ls build/packages-arm64/*.deb)
  git clone -q --no-checkout "$PWD" "$work/a/longer/path"
  (
    umask 077
    cd "$work/a/longer/path"
    git checkout -q "$commit"
    package_build
    umask 022
    cpack --config build/arm64-package/CPackConfig.cmake -G DEB -B build/packages >/dev/null
  )
  second=$(ls "$work"/a/longer/path/build/packages/*.deb)
  sha256sum "$first"
  if ! cmp -s "$first" "$second"; then
    echo "Not reproducible: the arm64 package built again in another folder differs" >&2
    return 1
  fi
  echo "   reproducible: the same bytes from a second build of $commit"
  [ "$(dpkg-deb --field "$first" Architecture)" = arm64 ]
  dpkg-deb --info "$first"
  dpkg-deb --contents "$first"
  bash .ci/check-deb.sh "$first"
}
if [[ " ${targets[*]} " == *" arm64 "* ]]; then
  timed "arm64 package" arm64_package
fi

echo "== cross times"
printf '%s\n' "${times[@]}"
