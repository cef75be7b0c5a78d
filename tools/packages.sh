# Sourced by the scripts here: installs the Debian packages that are missing.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  if [ -z "${APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -qq
    export APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building and testing the native program takes.
BUILD_PACKAGES=(cmake g++ make libc6-dev libgtest-dev)
# What the tests in real terminals take: a display server, the terminals, xdotool and xset;
# kitty loads the X and GL libraries and finds a font at run time.
TERMINAL_PACKAGES=(python3 xvfb x11-xserver-utils xdotool xfonts-base xterm rxvt-unicode kitty
  libgl1 libgl1-mesa-dri libxcursor1 libxi6 libxinerama1 libxrandr2 libxrender1
  fonts-dejavu-core)
# The Windows build, and Wine to run it.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64)
# The packages: dpkg-shlibdeps for the .deb's dependencies, and file, without which CPack
# will not run it; unzip to list the .zip.
PACKAGING_PACKAGES=(dpkg-dev file unzip)
# The builds for other processors (.ci/cross.sh): Debian's cross compilers, and GoogleTest's
# sources to build it for each; qemu-user, without its recommends, is installed there.
CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-i686-linux-gnu googletest)
# The macOS links (.ci/macos.sh): openssl checks zig's hash, file names what was built; npm,
# which fetches zig, is installed there only when no npm is on PATH (Node.js's own
# packages bring one).
MACOS_PACKAGES=(openssl file)
# The checks that only CI runs: formatting, and the fuzz target.
CHECK_PACKAGES=(clang clang-format libclang-rt-14-dev)
