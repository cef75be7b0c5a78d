#!/usr/bin/env bash
# Start-up of `rectangle` against the programs a user could run instead, each built as the
# program is built (the same hardening, compiler flags and link mode): the safe floor (C, raw
# mode, one byte, the terminal restored, every signal through a signalfd), the bare floor
# (the same with no signal safety), ncurses (newterm, cbreak, noecho, getch) and a bash
# `read -rsn1`. Each writes the same three lines with three writes and waits for one key.
#
# usage: bench/startup.sh [--brief] [--runs N] [--warmup N] [--copies N] [--link MODES]
#                         [--at PLACES] [--build-root DIR] [--build-only] [--trace]
#   --brief: a short run for CI (20 runs, 2 copies): the table, with figures that say little
#   MODES: comma-separated of static and dynamic (default both)
#   PLACES: comma-separated of typed (a pseudo-terminal, the key typed before the start),
#     after (the key written right after the spawn) and none (no terminal); default all
#   --copies: fresh copies of each binary, each timed, the median of them taken (default 3)
#   --build-only: build the first mode's program only and print its path
#   --trace: print the system calls (strace -f) of each mode's program at a pseudo-terminal,
#     the key typed, instead of the table
# The same settings can come from BENCH_RUNS, BENCH_WARMUP, BENCH_COPIES, BENCH_LINK,
# BENCH_AT, BENCH_BUILD_ROOT. A time is never a failure: the script fails only when something
# cannot be built or does not do the job.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
source "$source_dir/tools/lib.sh"

runs=${BENCH_RUNS:-300}
warmup=${BENCH_WARMUP:-5}
copies=${BENCH_COPIES:-3}
link=${BENCH_LINK:-static,dynamic}
at=${BENCH_AT:-typed,after,none}
build_root=${BENCH_BUILD_ROOT:-$source_dir/build/bench}
build_only=false
trace=false
# The goals, as ratios of medians.
readonly safe_goal=1.10 bare_goal=1.03 peak_goal=1.1 static_size_goal=1048576

while (($#)); do
  case $1 in
    --brief) runs=20 warmup=2 copies=2; shift ;;
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --link) link=$2; shift 2 ;;
    --at) at=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    --build-only) build_only=true; shift ;;
    --trace) trace=true; shift ;;
    -h | --help) sed -n '2,21s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "startup.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

IFS=, read -r -a modes <<<"$link"
IFS=, read -r -a places <<<"$at"
declare -A mode_flags=([static]=-DRECTANGLE_STATIC=ON [dynamic]=-DRECTANGLE_STATIC=OFF)
for mode in "${modes[@]}"; do
  [[ -n ${mode_flags[$mode]+set} ]] || {
    echo "startup.sh: unknown link mode: $mode (static, dynamic)" >&2
    exit 2
  }
done
for place in "${places[@]}"; do
  [[ $place == typed || $place == after || $place == none ]] || {
    echo "startup.sh: unknown place: $place (typed, after, none)" >&2
    exit 2
  }
done
((copies >= 1)) || { echo "startup.sh: --copies must be at least 1" >&2; exit 2; }

# Build logs go to stderr, so that --build-only prints only the path. The peers are built
# beside the program, with the same settings.
build_mode() {
  local mode=$1 dir=$build_root/$1
  quietly "configuring the $mode program" cmake -S "$source_dir" -B "$dir" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${mode_flags[$mode]}"
  quietly "building the $mode program" cmake --build "$dir" --target rectangle
  $build_only && return
  quietly "configuring the $mode peers" cmake -S "$here" -B "$dir/peers" \
    -DCMAKE_BUILD_TYPE=Release "${mode_flags[$mode]}"
  quietly "building the $mode peers" cmake --build "$dir/peers"
}

mkdir -p "$build_root"
if $build_only; then
  build_mode "${modes[0]}"
  echo "$build_root/${modes[0]}/report/rectangle"
  exit 0
fi

need_packages strace libncurses-dev
tools=$build_root/tools
rm -rf "$tools"
mkdir -p "$tools/copies"
# Static, so that its own pages before exec stay below any program's peak.
cc -O2 -std=c11 -Wall -Wextra -static -o "$tools/spawn_timer" "$here/spawn_timer.c"
timer=$tools/spawn_timer
for mode in "${modes[@]}"; do
  build_mode "$mode"
done

if $trace; then
  for mode in "${modes[@]}"; do
    echo "== $mode: $build_root/$mode/report/rectangle, at a pseudo-terminal, x typed"
    "$timer" --at typed --keys x --once strace -f -o "$tools/strace" \
      "$build_root/$mode/report/rectangle" >/dev/null
    cat "$tools/strace"
  done
  exit 0
fi

# The rows: name, link mode, executable. bash runs the script; it is a dynamic program.
rows=()
for mode in "${modes[@]}"; do
  rows+=("rectangle $mode $build_root/$mode/report/rectangle"
    "safe_floor $mode $build_root/$mode/peers/safe_floor"
    "bare_floor $mode $build_root/$mode/peers/bare_floor"
    "ncurses $mode $build_root/$mode/peers/ncurses_getch")
  if [[ $mode == dynamic ]]; then rows+=("bash $mode $here/read_key.bash"); fi
done

# The same surroundings for every program: the locale a user most often has, and a terminal
# type ncurses knows.
export LANG=${BENCH_LANG:-C.UTF-8} TERM=${BENCH_TERM:-xterm-256color}
unset LC_ALL LC_CTYPE

# Each must do the job before its time means anything. ncurses writes its screen set-up
# after the report, even to a file.
expected=$source_dir/tests/fixtures/report.txt
for row in "${rows[@]}"; do
  read -r name mode path <<<"$row"
  setsid -w "$path" </dev/null >"$tools/output"
  limit=()
  [[ $name == ncurses ]] && limit=(-n "$(stat -c %s "$expected")")
  cmp -s "${limit[@]}" "$expected" "$tools/output" || {
    echo "startup.sh: $path did not print the expected report" >&2
    exit 1
  }
done

# Fresh copies: a file just written by the linker runs slower than a copy of it, and one
# copy now and then stays slow, so each is timed and the median of their medians taken.
paths=()
for row in "${rows[@]}"; do
  read -r name mode path <<<"$row"
  for ((copy = 1; copy <= copies; copy++)); do
    cp "$path" "$tools/copies/$name.$mode.$copy"
    paths+=("$tools/copies/$name.$mode.$copy")
  done
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
# The figures, a line each: kind name mode [place] value.
figures=$tools/figures
: >"$figures"
for place in "${places[@]}"; do
  "$timer" --at "$place" --keys x --expect "$expected" "$runs" "$warmup" "${paths[@]}" |
    while IFS=$'\t' read -r median _ _ _ _ peak path; do
      copy=${path##*/}
      name=${copy%%.*}
      mode=${copy#*.}
      mode=${mode%.*}
      echo "time $name $mode $place $median"
      if [[ $place == "${places[0]}" ]]; then echo "peak $name $mode $peak"; fi
    done >>"$figures"
done
for row in "${rows[@]}"; do
  read -r name mode path <<<"$row"
  # At a terminal with the key typed, as the user meets it; every process strace follows.
  # Where ptrace is not allowed (some containers) the count is left out, not the table.
  calls=-
  if "$timer" --at typed --keys x --expect "$expected" --once \
    strace -f -c -o "$tools/strace" "$tools/copies/$name.$mode.1" >/dev/null; then
    calls=$(awk '$NF == "total" { print $4 }' "$tools/strace")
  fi
  echo "calls $name $mode $calls"
  executable=$path
  [[ $name == bash ]] && executable=$(readlink -f "$(command -v bash)")
  echo "bytes $name $mode $(stat -c %s "$executable")"
  needed=$(readelf -d "$executable" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd, -)
  echo "needs $name $mode ${needed:-none}"
done >>"$figures"

cat <<EOF
Start-up, spawn to exit, in microseconds: for each program the median over $copies fresh copies
of each copy's median of $runs runs (after $warmup warm-up rounds), every program in one series
per place, in an order shuffled every round.
  typed: at a new pseudo-terminal, x typed before the spawn; after: x written right after
  the spawn; none: no terminal, /dev/null. /safe, /bare: the ratio to the safe and the bare
  floor built alike (bash's to the dynamic ones). syscalls: strace -f -c at a pseudo-terminal,
  x typed. peak: the least ru_maxrss of the ${places[0]} runs, kB. bytes: the file (bash's: bash).
machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)
load average before the run: $load; LANG=$LANG TERM=$TERM
EOF
echo

# The table, then the goals. Medians of the copies: the values come sorted within a key.
sort -k1,1 -k2,2 -k3,3 -k4,4 -k5,5g "$figures" | awk \
  -v places="${places[*]}" -v rows="$(printf '%s\n' "${rows[@]}" | cut -d' ' -f1,2)" \
  -v safe_goal="$safe_goal" -v bare_goal="$bare_goal" -v peak_goal="$peak_goal" \
  -v size_goal="$static_size_goal" '
  $1 == "time" { key = $2 " " $3 " " $4; values[key, ++count[key]] = $5; next }
  $1 == "peak" { key = $2 " " $3; if (!(key in peak) || $4 < peak[key]) peak[key] = $4; next }
  { figure[$1, $2 " " $3] = $4 }
  END {
    for (key in count) {
      n = count[key]
      time[key] = n % 2 ? values[key, (n + 1) / 2] : (values[key, n / 2] + values[key, n / 2 + 1]) / 2
    }
    place_count = split(places, place, " ")
    row_count = split(rows, row, "\n")
    label["rectangle"] = "rectangle"; label["safe_floor"] = "safe floor"
    label["bare_floor"] = "bare floor"; label["ncurses"] = "ncurses getch"
    label["bash"] = "bash read -rsn1"
    line = sprintf("%-16s %-8s", "program", "link")
    for (p = 1; p <= place_count; p++) line = line sprintf(" %9s %6s %6s", place[p], "/safe", "/bare")
    print line sprintf(" %8s %7s %9s  %s", "syscalls", "peak kB", "bytes", "shared libraries")
    for (r = 1; r <= row_count; r++) {
      split(row[r], part, " ")
      name = part[1]; mode = part[2]
      line = sprintf("%-16s %-8s", label[name], mode)
      for (p = 1; p <= place_count; p++) {
        own = time[name " " mode " " place[p]]
        line = line sprintf(" %9.1f %6s %6s", own, ratio(own, time["safe_floor " mode " " place[p]]),
                            ratio(own, time["bare_floor " mode " " place[p]]))
      }
      print line sprintf(" %8s %7s %9s  %s", figure["calls", name " " mode], peak[name " " mode],
                         figure["bytes", name " " mode], figure["needs", name " " mode])
    }
    print ""
    print "goals (met or over; a time is never a failure):"
    for (r = 1; r <= row_count; r++) {
      split(row[r], part, " ")
      if (part[1] != "rectangle") continue
      mode = part[2]; own = "rectangle " mode
      for (p = 1; p <= place_count; p++) {
        t = time[own " " place[p]]
        if (place[p] == "none") {
          goal(mode ", no terminal: " ratio(t, time["bare_floor " mode " none"]) " of the bare floor, at most " bare_goal,
               t <= bare_goal * time["bare_floor " mode " none"])
          continue
        }
        goal(mode ", " place[p] ": " ratio(t, time["safe_floor " mode " " place[p]]) " of the safe floor, at most " safe_goal,
             t <= safe_goal * time["safe_floor " mode " " place[p]])
        goal(mode ", " place[p] ": faster than ncurses (" ratio(t, time["ncurses " mode " " place[p]]) " of it)",
             t < time["ncurses " mode " " place[p]])
        if (("bash " mode " " place[p]) in time)
          goal(mode ", " place[p] ": faster than bash read -rsn1 (" ratio(t, time["bash " mode " " place[p]]) " of it)",
               t < time["bash " mode " " place[p]])
      }
      if (mode == "static")
        goal("static file: " figure["bytes", own] " bytes, at most " size_goal, figure["bytes", own] <= size_goal)
      if (peak[own] != "") goal(mode ", peak memory: " ratio(peak[own], peak["safe_floor " mode]) " of the safe floor, at most " peak_goal,
           peak[own] <= peak_goal * peak["safe_floor " mode])
    }
  }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
  function goal(text, met) { printf "  rectangle %s: %s\n", text, met ? "met" : "over" }
'
