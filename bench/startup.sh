#!/usr/bin/env bash
# Start-up time of `rectangle` against the same job in plain C, run without a controlling
# terminal so that the key wait returns at once and the whole run is start, report, exit.
# Each link mode is timed against the C program built the same way (the same hardening
# and link mode) and against the C program as it is usually built (cc -O2, dynamic).
#
# usage: bench/startup.sh [--runs N] [--warmup N] [--link MODES] [--build-root DIR]
#                         [--build-only]
#   MODES: comma-separated of static, static-runtime, dynamic, or "all" (default static)
#   --build-only: build the first mode only and print the path of its `rectangle`
# The same settings can come from BENCH_RUNS, BENCH_WARMUP, BENCH_LINK, BENCH_BUILD_ROOT.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
# The job count the builds below use (CMAKE_BUILD_PARALLEL_LEVEL, every core by default).
source "$source_dir/tools/lib.sh"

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

# Build logs go to stderr, so that --build-only prints only the path. The C reference of
# the mode is built beside the program, with the same settings.
build_mode() {
  local mode=$1 dir=$build_root/$1
  local -a flags
  IFS='|' read -r -a flags <<<"${mode_flags[$mode]}"
  cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    "${flags[@]}" >&2
  cmake --build "$dir" --target rectangle >&2
  $build_only && return
  cmake -S "$here" -B "$dir/reference" -DCMAKE_BUILD_TYPE=Release "${flags[@]}" >&2
  cmake --build "$dir/reference" >&2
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
# As a plain C program is usually built: dynamic C library, libm for pow and sqrt.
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
  check_output "$build_root/$mode/reference/reference"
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
format='%-15s %-17s %9s %9s %9s %7s %-19s %9s %9s  %s\n'
printf "$format" "link mode" program median p10 p90 ratio goal bytes stripped "shared libraries"

# One line of the table: $1 the mode, $2 the program's label, $3 its path, $4 its figures,
# $5 the figures of rectangle it is compared with, if it is a reference, and $6 the goal.
table_line() {
  local median p10 p90 ratio="" verdict=""
  read -r median p10 p90 _ <<<"$4"
  if [[ -n $5 ]]; then
    local program_median
    read -r program_median _ <<<"$5"
    ratio=$(awk -v a="$program_median" -v b="$median" 'BEGIN { printf "%.3f", a / b }')
    verdict="<=$6 $(awk -v r="$ratio" -v g="$6" 'BEGIN { print (r <= g) ? "met" : "over the goal" }')"
  fi
  printf "$format" "$1" "$2" "$median" "$p10" "$p90" "$ratio" "$verdict" \
    "$(stat -c %s "$3")" "$(stripped_size "$3")" "$(shared_libraries "$3")"
}

for mode in "${modes[@]}"; do
  program=$build_root/$mode/report/rectangle
  like=$build_root/$mode/reference/reference
  # One alternating series per mode: the program and both references take turns.
  {
    read -r p_figures
    read -r l_figures
    read -r r_figures
  } < <("$tools/spawn_timer" "$runs" "$warmup" "$program" "$like" "$reference")
  table_line "$mode" rectangle "$program" "$p_figures" "" ""
  table_line "" "C, same build" "$like" "$l_figures" "$p_figures" "$goal_ratio"
  table_line "" "C, plain dynamic" "$reference" "$r_figures" "$p_figures" 1.00
done
echo
echo "ratio: median of rectangle / median of that C program, in the same series; goal: within"
echo "$goal_ratio of the C program built the same way, and no slower than the plain dynamic one"
