# shellcheck shell=bash disable=SC2034
# The one library of the scripts in tools/ and .ci/, sourced after `set -euo pipefail`:
# the packages (need_packages), a timed step (step), lines of progress (say), quiet commands
# that still show progress and their own errors (quietly), packing under the right umask
# (pack), one failure counter (fail, finish), commands that say when they are silent
# (watched), the tests that did not run named with their reasons (tested), the packages
# built and packed (build_packages), the job count.

# The job count: every build uses every core unless the caller said otherwise. The build
# presets take it from here ("jobs": 0 gives make -j, bounded by this variable).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
jobs=$CMAKE_BUILD_PARALLEL_LEVEL

# The checkout this library belongs to.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ---- Packages

# Installs the Debian packages that are missing, saying which. Leading options
# (--no-install-recommends) go to apt-get install.
need_packages() {
  local options=() missing=()
  local package
  while [[ ${1:-} == --* ]]; do
    options+=("$1")
    shift
  done
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  if [ -z "${APT_UPDATED:-}" ]; then
    echo "  reading the package lists" >&2
    apt_get update
    export APT_UPDATED=1
  fi
  apt_get install -y "${options[@]}" "${missing[@]}"
  echo "  installed" >&2
}

# clang, and the fuzzer runtime of the clang that it brings (its number changes with the
# release, and a clang installed without recommends lacks it).
need_fuzz_packages() {
  need_packages clang
  local version
  version=$(dpkg-query -W -f='${Depends}' clang | sed -n 's/^clang-\([0-9]*\).*/\1/p')
  need_packages "libclang-rt-$version-dev"
}

# How long an install waits for apt's locks, held by another install of ours or by any
# other program (unattended-upgrades, a second terminal).
APT_LOCK_WAIT=900

# Runs apt-get as root and keeps its own output in a log, shown only when it fails. What it
# is doing is printed from its status lines, a line at least every few seconds. The
# environment goes through sudo with env, since sudo resets it.
# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but not for the package
# lists' or the downloads' (apt 2.6 and 3.0 both stop at once). So our own installs take
# turns on a lock of ours, a flock of the lists folder (apt's own locks are fcntl locks, on
# files: the two do not meet), and one that meets a lock of another program's is run again
# once that one has let go.
apt_get() {
  local - log status held deadline=$((EPOCHSECONDS + APT_LOCK_WAIT)) said=''
  set -o pipefail
  log=$(mktemp)
  while :; do
    status=0
    : >"$log"
    as_root flock --nonblock /var/lib/apt/lists true ||
      echo "  waiting for another install here to end" >&2
    as_root flock --wait "$APT_LOCK_WAIT" /var/lib/apt/lists \
      env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" \
      -o APT::Status-Fd=2 "$@" 2>&1 | apt_progress "$log" || status=$?
    held=$(sed -n 's/^E: Could not get lock \(.*\)/\1/p' "$log" | head -n 1)
    if ((status == 0)) || [ -z "$held" ] || ((EPOCHSECONDS >= deadline)); then
      break
    fi
    [ -n "$said" ] || echo "  waiting: $held" >&2
    said=1
    sleep 3
  done
  if [ "$status" -ne 0 ]; then
    echo "apt-get $* failed ($status):" >&2
    tail -n 40 "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}

# Reads apt's status lines and its output; prints a line for each new phase, and the latest
# status every 5 s, and once that apt waits for dpkg's lock. The rest goes to the log $1.
apt_progress() {
  local line kind item percent message last_kind='' shown=0 waiting=''
  while IFS= read -r line; do
    case $line in
      dlstatus:* | pmstatus:*) ;;
      "Waiting for cache lock"*)
        [ -n "$waiting" ] || printf '  %s\n' "${line%...}" >&2
        waiting=1
        continue
        ;;
      *)
        printf '%s\n' "$line" >>"$1"
        continue
        ;;
    esac
    IFS=: read -r kind item percent message <<<"$line"
    [ "$kind" != "$last_kind" ] || [ $((EPOCHSECONDS - shown)) -ge 5 ] || continue
    case $kind in
      dlstatus) kind=downloading ;;
      pmstatus) kind=installing ;;
    esac
    printf '  %s, %3d%%: %s\n' "$kind" "${percent%%.*}" "$message" >&2
    last_kind=${line%%:*} shown=$EPOCHSECONDS
  done
}

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# The packages the live tests' set-ups $@, each named or by its group, need beyond their
# session's common ones, one a line, from tests/terminals/terminals.tsv (column 1 the name,
# 2 the group, 4 the packages).
terminal_packages() {
  awk -F '\t' -v wanted=" $* " '
    /^#/ || NF < 4 { next }
    index(wanted, " " $1 " ") || index(wanted, " " $2 " ") {
      n = split($4, names, ",")
      for (i = 1; i <= n; i++) if (names[i] != "" && !seen[names[i]]++) print names[i]
    }' "$repo_root/tests/terminals/terminals.tsv"
}

# The sessions (x, wayland) of the set-ups $@, each named or by its group, one a line.
terminal_sessions() {
  awk -F '\t' -v wanted=" $* " '
    /^#/ || NF < 4 { next }
    (index(wanted, " " $1 " ") || index(wanted, " " $2 " ")) && !seen[$3]++ { print $3 }
  ' "$repo_root/tests/terminals/terminals.tsv"
}

# Leaves out of the array named $1 the packages this release does not have (Debian 13 has
# no eterm), naming each on standard error; the package lists are read first if one of them
# seems missing.
only_installable() {
  local -n only_list=$1
  local package kept=()
  for package in "${only_list[@]}"; do
    if ! installable "$package" && [ -z "${APT_UPDATED:-}" ]; then
      echo "Reading the package lists, for $package" >&2
      apt_get update
      export APT_UPDATED=1
    fi
    if installable "$package"; then
      kept+=("$package")
    else
      echo "Not in this release, left out: $package" >&2
    fi
  done
  only_list=("${kept[@]}")
}

# Whether the package $1 is installed, or apt has a candidate for it.
installable() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' ||
    apt-cache policy "$1" 2>/dev/null |
    awk '$1 == "Candidate:" && $2 != "(none)" { found = 1 } END { exit !found }'
}

# What .ci/fresh-debian.sh needs on the host: debootstrap, its helper's Python and pkill.
FRESH_DEBIAN_PACKAGES=(debootstrap python3 procps)
# What building and testing the native program takes; locales for the charmaps from which
# the tests build the locales they type in.
BUILD_PACKAGES=(cmake g++ make libc6-dev libgtest-dev locales)
# The live tests under X, whatever the terminal: a display server, xdotool and xset, the X
# core fonts (zutty and Eterm use them), a font, and the X and GL libraries kitty loads.
X_SESSION_PACKAGES=(python3 xvfb x11-xserver-utils xdotool xfonts-base fonts-dejavu-core
  libgl1 libgl1-mesa-dri libxcursor1 libxi6 libxinerama1 libxrandr2 libxrender1)
# The live tests under Wayland: a headless sway, xkbcomp for the virtual keyboard's keymap,
# a font.
WAYLAND_SESSION_PACKAGES=(python3 sway x11-xkb-utils xkb-data fonts-dejavu-core)
# The terminals tools/test types into, and the rest of what that takes.
mapfile -t TERMINAL_PACKAGES < <(printf '%s\n' "${X_SESSION_PACKAGES[@]}" && terminal_packages default)
# The Windows build, and Wine to run it.
MINGW_PACKAGES=(g++-mingw-w64-x86-64)
WINDOWS_PACKAGES=("${MINGW_PACKAGES[@]}" wine64)
# Key presses typed into Wine's consoles: a display server, xdotool and xset for the
# graphical one, tmux for the terminal one.
WINDOWS_LIVE_PACKAGES=(python3 xvfb x11-xserver-utils xdotool tmux)
# The packages: dpkg-shlibdeps for the .deb's dependencies, and file, without which CPack
# will not run it; unzip to list the .zip, wrestool to read the .exe's resources; lintian
# and man to check the .deb; readelf and objdump.
PACKAGING_PACKAGES=(dpkg-dev file unzip icoutils lintian man-db binutils)
# The builds for other processors (.ci/cross.sh): Debian's cross compilers, and GoogleTest's
# sources to build it for each; qemu-user, without its recommends, is installed there. The
# i386 tests run on this kernel, with this system's 32-bit C and C++ libraries.
CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-i686-linux-gnu googletest)
[ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ] || CROSS_PACKAGES+=(libc6-i386 lib32stdc++6)
# The macOS links (.ci/macos.sh): openssl checks zig's hash, file names what was built,
# llvm-objdump lists what a Mach-O program loads; npm, which fetches zig, is installed there
# only when no npm is on PATH (Node.js's own packages bring one).
MACOS_PACKAGES=(openssl file llvm)
# The formatter, one version on every release.
FORMAT_PACKAGES=(clang-format-19)

# ---- Steps, progress and failures

failures=0
failure_list=()
step_times=()
# When this script last printed a line of its own, in microseconds: quietly and watched
# count the silence from there, across steps, so that a row of quiet steps still shows a
# line every 10 s.
output_now() { last_output=${EPOCHREALTIME//[!0-9]/}; }
silent_10_s() { ((${EPOCHREALTIME//[!0-9]/} - last_output >= 10000000)); }
output_now

# Notes a failure and goes on; finish ends the run with it.
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
  failure_list+=("$*")
}

# Seconds since $1, an earlier $EPOCHREALTIME.
seconds_since() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.0f", to - from }'; }

# Runs a step under a heading, timed; a step that fails is noted, and the run goes on. The
# step runs in a child of its own, so that `set -e` holds inside it.
step() {
  local name=$1 from=$EPOCHREALTIME status=0
  shift
  echo "== $name"
  output_now
  "$@" &
  wait $! || status=$?
  local line
  line=$(printf '%6s s  %s' "$(seconds_since "$from")" "$name")
  if ((status)); then
    fail "$name (status $status)"
    line+="  FAILED"
  fi
  step_times+=("$line")
}

# Prints a line of progress on standard error; it counts as output for quietly and watched.
say() {
  echo "$*" >&2
  output_now
}

# Runs a command whose output only matters when it fails: it goes to a log, and once 10 s
# have passed with no line, a line says the command is still at work. On failure the log's
# end is shown.
quietly() {
  local label=$1 log status=0 from=$EPOCHSECONDS
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    if silent_10_s; then
      echo "   $label: $((EPOCHSECONDS - from)) s so far" >&2
      output_now
    fi
  done
  wait "$pid" || status=$?
  if ((status)); then
    echo "$label failed (status $status):" >&2
    if [ -s "$log" ]; then
      tail -n 60 "$log" >&2
    else
      # Nothing kept: a full disk keeps the errors from the log too.
      echo "   no output was kept; the space left:" >&2
      df -h "$(dirname "$log")" . >&2 || true
    fi
  fi
  rm -f "$log"
  return "$status"
}

# The .deb's program (the package preset) and the Windows one (windows), configured, built,
# and packed, the .deb and the .zip, into the folder $1, emptied first. Further arguments go
# to both configures (-DBUILD_TESTING=OFF).
build_packages() {
  local packages=$1 preset
  shift
  for preset in package windows; do
    quietly "configuring $preset" cmake --preset "$preset" "$@"
    quietly "building $preset" cmake --build --preset "$preset"
  done
  rm -rf "$packages"
  pack build/package DEB "$packages"
  pack build/windows ZIP "$packages"
}

# Packs the build in $1 with the CPack generator $2 into the folder $3. CPack gives the
# members of a .deb the modes its files get under the umask: the usual one keeps a package
# the same from one build to the next (dpkg-buildpackage sets it too).
pack() {
  (
    umask 022
    quietly "cpack -G $2 ($1)" cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$3"
  )
}

# Runs a command with its output shown as it comes, and kept in the file $2; once 10 s have
# passed with no line, a line says that it is still at work (a test's output comes when it
# ends, zig's first link builds a C++ runtime). Lines, not bytes: a line that is still being
# written shows nothing yet.
watched() {
  local - label=$1 log=$2 status=0 lines=0 now from=$EPOCHSECONDS
  shift 2
  set -o pipefail
  { "$@" 2>&1 | tee "$log"; } &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    now=$(wc -l <"$log")
    if ((now != lines)); then
      lines=$now from=$EPOCHSECONDS
      output_now
    elif silent_10_s; then
      echo "   $label: nothing new for $((EPOCHSECONDS - from)) s, still at work" >&2
      output_now
    fi
  done
  wait "$pid" || status=$?
  return "$status"
}

# Runs a command that runs CTest in the build folder $1 (the rest of the arguments), then
# names each test that did not run, with its reason: CTest counts a skipped test as passed,
# and names it without a reason. The reason is in CTest's log of the run: the message of a
# GoogleTest skip, else the first line that starts "skipped" ("skipped NAME: REASON" or
# "skipped: REASON", as the Python rigs say it), else the last line the test printed.
tested() {
  local build=$1 log status=0
  shift
  log=$(mktemp)
  watched "tests in $build" "$log" "$@" || status=$?
  show_skipped "$build" "$log"
  rm -f "$log"
  return "$status"
}

# The tests that CTest's output $2 says did not run, with their reasons from the build $1.
show_skipped() {
  local names
  # Not the failed ones, which CTest lists the same way: their output is above.
  names=$(sed -En 's/^[[:space:]]*[0-9]* - (.*) \((Skipped|Not Run|Disabled)\)$/\1/p' "$2")
  [ -n "$names" ] || return 0
  awk -v names="$names" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / {
      name = $0
      sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
      inside = 0; reason = ""; last = ""
      next
    }
    /^Output:$/ { inside = 1; getline; next }
    /^<end of output>$/ {
      inside = 0
      if (name in wanted) {
        print "   skipped: " name ": " (reason != "" ? reason : last)
        delete wanted[name]
      }
      next
    }
    inside && /: Skipped$/ { getline reason; next }
    inside && reason == "" && /^skipped( [^:]*)?: / {
      reason = $0
      sub(/^skipped( [^:]*)?: /, "", reason)
    }
    inside && NF { last = $0 }
    END { for (name in wanted) print "   skipped: " name ": no output" }
  ' "$1/Testing/Temporary/LastTest.log"
}

# Ends the run: the steps' times, then what failed; status 1 if anything did.
finish() {
  local name=${1:-$(basename "$0")}
  if ((${#step_times[@]})); then
    echo "== $name: times"
    printf '%s\n' "${step_times[@]}"
  fi
  if ((failures)); then
    echo "$name: $failures failed:" >&2
    printf "  %s\n" "${failure_list[@]}" >&2
    exit 1
  fi
  echo "$name: all passed"
  exit 0
}
