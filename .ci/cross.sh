#!/usr/bin/env bash
# The program on other processors: arm64 and s390x cross-built with Debian's cross compilers
# and their whole suite run under qemu-user (called by CTest, nothing registered with the
# kernel), i386 cross-built and its suite run natively on the x86-64 kernel. Then the bits of
# the measures for a fixed table, compared across them and x86-64 builds at -O0,
# -O3 -march=native, -Ofast and -Ofast with x87 arithmetic, and the arm64 .deb, built twice
# (.ci/reproducible.sh arm64) and checked.
# Usage: .ci/cross.sh [arm64|s390x|i386|all]   (all by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh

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
  cmake --preset "$target" | { grep -E '^-- (Geometry|GoogleTest|Emulator):' || true; }
  cmake --build --preset "$target"
  echo "== $target: tests"
  # What could not run there is named, with why (an emulator's limits, and qemu-user's own
  # SIGSEGV for a target's SIGFPE or SIGILL, which the tests tell with the probe program).
  # For what no probe tells, under an emulator a test that failed is run once more, and named.
  if ! tested "build/$target" ctest --preset "$target"; then
    grep -q '^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=.' "build/$target/CMakeCache.txt" || return 1
    echo "== $target: the failed tests once more, as the emulator may have failed them"
    ctest --preset "$target" --rerun-failed --output-on-failure
  fi
  measure_bits "$target"
  echo "== $target: the geometry's tests and bits at -Ofast -ffast-math"
  quietly "configuring" cmake --preset "$target" -B "build/$target-fastmath" \
    -DCMAKE_CXX_FLAGS=-ffast-math "-DCMAKE_CXX_FLAGS_RELEASE=-Ofast -DNDEBUG"
  quietly "building" cmake --build "build/$target-fastmath" --target unit_tests measure_bits
  run_in "$target-fastmath" tests/unit_tests --gtest_filter='Point.*:Segment.*:Rectangle.*' \
    --gtest_brief=1
  measure_bits "$target-fastmath"
}

for target in "${targets[@]}"; do
  step "$target: build and suite" suite "$target"
done

# x86-64 references: only the table's program is built.
reference() {
  local name=$1
  shift
  quietly "configuring $name" cmake "$@"
  quietly "building $name" cmake --build "build/$name" --target measure_bits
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
  quietly "building x86-64-x87" cmake --build build/x86-64-x87 --target unit_tests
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
step "bits compared" bits_compared

# The arm64 package: built twice, to the same bytes, and checked as a packager would.
arm64_package() {
  bash .ci/reproducible.sh arm64
  local deb
  deb=$(ls build/packages-arm64/*.deb)
  [ "$(dpkg-deb --field "$deb" Architecture)" = arm64 ]
  bash .ci/check-deb.sh "$deb"
}
if [[ " ${targets[*]} " == *" arm64 "* ]]; then
  step "arm64 package" arm64_package
fi

finish cross
