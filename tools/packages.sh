# Sourced by the scripts here: installs the Debian packages that are missing. Leading
# options (--no-install-recommends) go to apt-get install.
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

# Runs apt-get as root and keeps its own output in a log, shown only when it fails. What it
# is doing is printed from its status lines, a line at least every few seconds. The
# environment goes through sudo with env, since sudo resets it, and a held lock is waited for.
apt_get() {
  local - log status=0
  set -o pipefail
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  log=$(mktemp)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=900 \
    -o APT::Status-Fd=2 "$@" 2>&1 >>"$log" | apt_progress "$log" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "apt-get $* failed ($status):" >&2
    tail -n 40 "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}

# Reads apt's status lines and its error output; prints a line for each new phase, and the
# latest status every 5 s. The rest goes to the log $1.
apt_progress() {
  local line kind item percent message last_kind='' shown=0
  while IFS= read -r line; do
    case $line in
      dlstatus:* | pmstatus:*) ;;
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

# What building and testing the native program takes.
BUILD_PACKAGES=(cmake g++ make libc6-dev libgtest-dev)
# What the tests in real terminals take: a display server, the terminals, xdotool and xset;
# kitty loads the X and GL libraries and finds a font at run time.
TERMINAL_PACKAGES=(python3 xvfb x11-xserver-utils xdotool xfonts-base xterm rxvt-unicode kitty
  libgl1 libgl1-mesa-dri libxcursor1 libxi6 libxinerama1 libxrandr2 libxrender1
  fonts-dejavu-core)
# The desktops' terminals, which CI's live test types into too (.ci/desktop-terminals.sh):
# gnome-terminal starts its server from a session bus of the test's own; zutty and Eterm use
# the X core fonts of xfonts-base.
DESKTOP_TERMINAL_PACKAGES=(konsole qterminal cool-retro-term terminology eterm zutty
  gnome-terminal lxterminal stterm pterm dbus-daemon xfonts-base)
# foot's live test: a headless sway, foot, xkbcomp for the virtual keyboard's keymap, a font.
FOOT_PACKAGES=(python3 sway foot x11-xkb-utils xkb-data fonts-dejavu-core)
# The Windows build, and Wine to run it.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64)
# Key presses typed into Wine's consoles: a display server, xdotool and xset for the
# graphical one, tmux for the terminal one.
WINDOWS_LIVE_PACKAGES=(python3 xvfb x11-xserver-utils xdotool tmux)
# The packages: dpkg-shlibdeps for the .deb's dependencies, and file, without which CPack
# will not run it; unzip to list the .zip, wrestool to read the .exe's resources; lintian
# and man to check the .deb.
PACKAGING_PACKAGES=(dpkg-dev file unzip icoutils lintian man-db)
# The builds for other processors (.ci/cross.sh): Debian's cross compilers, and GoogleTest's
# sources to build it for each; qemu-user, without its recommends, is installed there.
CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-i686-linux-gnu googletest)
# The macOS links (.ci/macos.sh): openssl checks zig's hash, file names what was built; npm,
# which fetches zig, is installed there only when no npm is on PATH (Node.js's own
# packages bring one).
MACOS_PACKAGES=(openssl file)
# The checks that only CI runs: formatting (the fuzz target's are need_fuzz_packages).
CHECK_PACKAGES=(clang-format)
