#!/usr/bin/env bash
# The program as users build it with flags of their own, on the default static link: GCC and
# clang with -fsanitize=address,undefined, GCC with -fsanitize=thread, link-time optimisation
# (-flto, and CMAKE_INTERPROCEDURAL_OPTIMIZATION), the Ninja generator, and a Debug build.
# Each build configures, builds the program alone, and runs it with no terminal and its
# output to a file, which must be the report byte for byte: a flag that cannot work in a
# static program must make the build dynamic, not give a program that dies at start.
#
# usage: .ci/user-builds.sh [NAME...]   (all builds by default; names as listed below)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages "${BUILD_PACKAGES[@]}" ninja-build file
need_fuzz_packages

# One build a line: its name, then its cache settings, '|' between them.
builds=(
  "gcc-asan-ubsan|-DCMAKE_CXX_COMPILER=g++|-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined"
  "clang-asan-ubsan|-DCMAKE_CXX_COMPILER=clang++|-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined"
  "gcc-tsan|-DCMAKE_CXX_COMPILER=g++|-DCMAKE_CXX_FLAGS=-fsanitize=thread"
  "gcc-flto|-DCMAKE_CXX_COMPILER=g++|-DCMAKE_CXX_FLAGS=-flto=auto"
  "clang-ipo|-DCMAKE_CXX_COMPILER=clang++|-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON"
  "ninja|-GNinja"
  "debug|-DCMAKE_BUILD_TYPE=Debug"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fixtures/report.txt "$work/expected"

wanted=("$@")
for build in "${builds[@]}"; do
  IFS='|' read -r -a settings <<<"$build"
  name=${settings[0]}
  settings=("${settings[@]:1}")
  if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $name "* ]]; then
    continue
  fi
  dir=build/user-$name
  rm -rf "$dir"
  echo "-- $name: ${settings[*]}"
  from=$EPOCHREALTIME
  verdict=ok
  if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRECTANGLE_WARNINGS_AS_ERRORS=ON "${settings[@]}" >"$work/configure" 2>&1; then
    cat "$work/configure" >&2
    verdict="configure failed"
  elif ! cmake --build "$dir" --target rectangle >"$work/build" 2>&1; then
    cat "$work/build" >&2
    verdict="build failed"
  else
    grep -E '^-- (Hardening|Static link)' "$work/configure" || true
    program=$dir/report/rectangle
    status=0
    # ThreadSanitizer's runtime cannot map its shadow under a kernel's larger address-space
    # randomisation (vm.mmap_rnd_bits above 28): setarch -R turns it off for that run alone.
    runner=()
    [[ $name == *tsan* ]] && runner=(setarch "$(uname -m)" -R)
    setsid -w "${runner[@]}" "$program" </dev/null >"$work/output" 2>"$work/error" || status=$?
    if ((status != 0)); then
      verdict="ended with status $status"
    elif ! cmp -s "$work/expected" "$work/output"; then
      verdict="wrong report"
    elif [[ -s $work/error ]]; then
      verdict="wrote to standard error"
    fi
    if [[ $verdict != ok ]]; then
      head -c 4000 "$work/error" >&2
      cmp -l "$work/expected" "$work/output" | head -5 >&2 || true
    fi
    link=$(file -b "$program" | grep -oE 'static-pie linked|statically linked|dynamically linked')
    verdict="$verdict ($link)"
  fi
  [[ $verdict == ok* ]] || fail "$name: $verdict"
  step_times+=("$(printf '%6s s  %-18s %s' "$(seconds_since "$from")" "$name" "$verdict")")
done
finish user-builds
