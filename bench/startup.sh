#!/usr/bin/env bash
# Start-up time of `rectangle` against the same job in plain C, run without a controlling
# terminal so that the key wait returns at once and the whole run is start, report, exit.
#
# usage: bench/startup.sh [--runs N] [--warmup N] [--link MODES] [--build-root DIR]
#                         [--build-only]
#   MODES: comma-separated of static, static-runtime, dynamic, or "all" (default static)
#   --build-only: build the first mode only and print the path of its `rectangle`
# The same settings can come from BENCH_RUNS, BENCH_WARMUP, BENCH_LINK, BENCH_BUILD_ROOT.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")

runs=${BENCH_RUNS:-400}
warmup=${BENCH_WARMUP:-10}
link=${BENCH_LINK:-static}
build_root=${BENCH_BUILD_ROOT:-${TMPDIR:-/tmp}/rectangle-bench}
build_only=false
readonly goal_ratio=1.10

while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --link) link=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    --build-only) build_only=true; shift ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "startup.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

[[ $link == all ]] && link=static,static-runtime,dynamic
IFS=, read -r -a modes <<<"$link"

# The cache settings of each link mode, '|' between them; each mode has a build directory
# of its own.
runtime_only="-static-libstdc++ -static-libgcc"
declare -A mode_flags=(
  [static]="-DRECTANGLE_STATIC=ON"
  [static-runtime]="-DRECTANGLE_STATIC=OFF|-DCMAKE_EXE_LINKER_FLAGS=$runtime_only"
  [dynamic]="-DRECTANGLE_STATIC=OFF|-DCMAKE_EXE_LINKER_FLAGS="
)
for mode in "${modes[@]}"; do
  [[ -n ${mode_flags[$mode]+set} ]] || {
    echo "startup.sh: unknown link mode: $mode (static, static-runtime, dynamic, all)" >&2
    exit 2
  }
done
if ! $build_only && ((runs < 200)); then
  echo "startup.sh: warning: $runs runs each; the percentiles want at least 200" >&2
fi

# Build logs go to stderr, so that --build-only prints only the path.
build_mode() {
  local mode=$1 dir=$build_root/$1
  local -a flags
  IFS='|' read -r -a flags <<<"${mode_flags[$mode]}"
  cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    "${flags[@]}" >&2
  cmake --build "$dir" --target rectangle -j "$(nproc)" >&2
}

mkdir -p "$build_root"
if $build_only; then
  build_mode "${modes[0]}"
  echo "$build_root/${modes[0]}/report/rectangle"
  exit 0
fi

tools=$build_root/tools
mkdir -p "$tools"
cc -O2 -std=c11 -Wall -Wextra -o "$tools/spawn_timer" "$here/spawn_timer.c"
# As a plain C program is normally built: dynamic C library, libm for pow and sqrt.
cc -O2 -Wall -Wextra -o "$tools/reference" "$here/reference.c" -lm
reference=$tools/reference

for mode in "${modes[@]}"; do
  build_mode "$mode"
done

# Both must do the same job before their times mean anything.
expected=$tools/expected
printf '%s\r\n' "Il perimetro del rettangolo e':  14" "L'area del rettangolo e':  12" \
  "La diagonale del rettangolo e':  5" >"$expected"
check_output() {
  local output=$tools/output
  setsid -w "$1" </dev/null >"$output"
  cmp -s "$expected" "$output" || {
    echo "startup.sh: $1 did not print the expected report" >&2
    exit 1
  }
}
check_output "$reference"
for mode in "${modes[@]}"; do
  check_output "$build_root/$mode/report/rectangle"
done

stripped_size() {
  local copy=$tools/stripped
  strip -o "$copy" "$1"
  stat -c %s "$copy"
}

shared_libraries() {
  local needed
  needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ' -)
  echo "${needed:-none}"
}

echo "Start-up, spawn to exit, no controlling terminal; $runs alternating runs each" \
  "after $warmup warm-up rounds; times in microseconds"
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "kernel $(uname -r)"
echo
printf '%-15s %9s %9s %9s %7s %-14s %9s %9s  %s\n' \
  "link mode" median p10 p90 ratio goal bytes stripped "shared libraries"

for mode in "${modes[@]}"; do
  program=$build_root/$mode/report/rectangle
  # One alternating series per mode, each against its own reference runs.
  {
    read -r p_median p_p10 p_p90 _ _ _
    read -r r_median r_p10 r_p90 _ _ _
  } < <("$tools/spawn_timer" "$runs" "$warmup" "$program" "$reference")
  ratio=$(awk -v a="$p_median" -v b="$r_median" 'BEGIN { printf "%.3f", a / b }')
  verdict=$(awk -v r="$ratio" -v g="$goal_ratio" 'BEGIN { print (r <= g) ? "met" : "MISSED" }')
  printf '%-15s %9s %9s %9s %7s %-14s %9s %9s  %s\n' \
    "$mode" "$p_median" "$p_p10" "$p_p90" "$ratio" "<=$goal_ratio $verdict" \
    "$(stat -c %s "$program")" "$(stripped_size "$program")" "$(shared_libraries "$program")"
  printf '%-15s %9s %9s %9s %7s %-14s %9s %9s  %s\n' \
    "  reference C" "$r_median" "$r_p10" "$r_p90" "" "" \
    "$(stat -c %s "$reference")" "$(stripped_size "$reference")" "$(shared_libraries "$reference")"
done
echo
echo "ratio: median of rectangle / median of the reference in the same series"
