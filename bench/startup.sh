#!/usr/bin/env bash
# Start-up time of `rectangle` against its floor and the same job in plain C: without a
# controlling terminal, so that the key wait returns at once and the whole run is start,
# report, exit; and at a new pseudo-terminal with a key already typed, so that the run is
# start, report, taking the terminal, reading the key, giving it back, exit. Each link mode
# is timed against the C++ floor (bench/floor.cpp: the same bytes through std::cout, built
# the same way), the C program built the same way (the same hardening and link mode) and the
# C program as it is usually built (cc -O2, dynamic).
#
# usage: bench/startup.sh [--runs N] [--warmup N] [--link MODES] [--at PLACES]
#                         [--build-root DIR] [--build-only]
#   MODES: comma-separated of static, static-runtime, dynamic, or "all" (default static)
#   PLACES: comma-separated of none (no terminal) and pty (default none,pty)
#   --build-only: build the first mode only and print the path of its `rectangle`
# The same settings can come from BENCH_RUNS, BENCH_WARMUP, BENCH_LINK, BENCH_AT,
# BENCH_BUILD_ROOT.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
# The job count the builds below use (CMAKE_BUILD_PARALLEL_LEVEL, every core by default).
source "$source_dir/tools/lib.sh"

runs=${BENCH_RUNS:-400}
warmup=${BENCH_WARMUP:-10}
link=${BENCH_LINK:-static}
at=${BENCH_AT:-none,pty}
build_root=${BENCH_BUILD_ROOT:-${TMPDIR:-/tmp}/rectangle-bench}
build_only=false
readonly goal_ratio=1.10 floor_goal=1.08

while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --link) link=$2; shift 2 ;;
    --at) at=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    --build-only) build_only=true; shift ;;
    -h | --help) sed -n '2,16s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "startup.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

[[ $link == all ]] && link=static,static-runtime,dynamic
IFS=, read -r -a modes <<<"$link"
IFS=, read -r -a places <<<"$at"
for place in "${places[@]}"; do
  [[ $place == none || $place == pty ]] || {
    echo "startup.sh: unknown place: $place (none, pty)" >&2
    exit 2
  }
done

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
# the mode and the C++ floor are built beside the program, with the same settings.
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
# Static, so that its own pages before exec stay below any program's peak.
cc -O2 -std=c11 -Wall -Wextra -static -o "$tools/spawn_timer" "$here/spawn_timer.c"
# As a plain C program is usually built: dynamic C library, libm for pow and sqrt.
cc -O2 -Wall -Wextra -o "$tools/reference" "$here/reference.c" -lm
reference=$tools/reference

for mode in "${modes[@]}"; do
  build_mode "$mode"
done

# Both must do the same job before their times mean anything.
expected=$here/../tests/fixtures/report.txt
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
  check_output "$build_root/$mode/reference/floor"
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

echo "Start-up, spawn to exit, with no controlling terminal (none) and at a new pseudo-terminal" \
  "with a key typed (pty); $runs alternating runs each after $warmup warm-up rounds;" \
  "times in microseconds"
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "kernel $(uname -r)"
echo
format='%-15s %-4s %-17s %9s %9s %9s %7s %-19s %7s %9s %9s  %s\n'
printf "$format" "link mode" at program median p10 p90 ratio goal "peak kB" bytes stripped \
  "shared libraries"

# One line of the table: $1 the mode, $2 where, $3 the program's label, $4 its path, $5 its
# figures, $6 the figures of rectangle it is compared with, if it is a reference, and $7 the
# goal.
table_line() {
  local median p10 p90 peak ratio="" verdict=""
  read -r median p10 p90 _ _ peak _ <<<"$5"
  if [[ -n $6 ]]; then
    local program_median
    read -r program_median _ <<<"$6"
    ratio=$(awk -v a="$program_median" -v b="$median" 'BEGIN { printf "%.3f", a / b }')
    verdict="<=$7 $(awk -v r="$ratio" -v g="$7" 'BEGIN { print (r <= g) ? "met" : "over the goal" }')"
  fi
  printf "$format" "$1" "$2" "$3" "$median" "$p10" "$p90" "$ratio" "$verdict" "$peak" \
    "$(stat -c %s "$4")" "$(stripped_size "$4")" "$(shared_libraries "$4")"
}

for mode in "${modes[@]}"; do
  program=$build_root/$mode/report/rectangle
  floor=$build_root/$mode/reference/floor
  like=$build_root/$mode/reference/reference
  label=$mode
  for place in "${places[@]}"; do
    # At a terminal, an x typed before the start ends the key waits at once.
    terminal=()
    [[ $place == pty ]] && terminal=(--pty x "$expected")
    # One alternating series per mode and place: the program and the references take turns.
    {
      read -r p_figures
      read -r f_figures
      read -r l_figures
      read -r r_figures
    } < <("$tools/spawn_timer" "${terminal[@]}" "$runs" "$warmup" "$program" "$floor" "$like" \
      "$reference")
    table_line "$label" "$place" rectangle "$program" "$p_figures" "" ""
    table_line "" "" "C++ floor" "$floor" "$f_figures" "$p_figures" "$floor_goal"
    table_line "" "" "C, same build" "$like" "$l_figures" "$p_figures" "$goal_ratio"
    table_line "" "" "C, plain dynamic" "$reference" "$r_figures" "$p_figures" 1.00
    label=""
  done
done
echo
echo "ratio: median of rectangle / median of that program, in the same series; goals: within"
echo "$floor_goal of the C++ floor (the same bytes through std::cout, built the same way), within"
echo "$goal_ratio of the C program built the same way, and no slower than the plain dynamic one;"
echo "peak kB: the least peak resident set of the program's runs"
