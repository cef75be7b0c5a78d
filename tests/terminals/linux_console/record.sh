#!/usr/bin/env bash
# Re-records tests/fixtures/terminals/linux-console.txt: what the Linux kernel's own console
# sends for every key of the key table in each state, typed through qemu's emulated PS/2
# keyboard, and checks keyprobe at that console against the table. Installs what it needs if
# missing; the kernel is Debian's current image package, downloaded and unpacked (never
# installed) into ${XDG_CACHE_HOME:-~/.cache}/rectangle-linux-console. By hand, not in CI.
#   tests/terminals/linux_console/record.sh [BUILD_DIR [--accel tcg]]
# BUILD_DIR is build/ci by default, built if need be; --accel tcg leaves KVM alone.
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tools/lib.sh
need_packages qemu-system-x86 busybox-static gcc libc6-dev python3 file

build=${1:-build/ci}
chart_codes=$build/tests/terminals/linux_console/chart_codes
if [ ! -x "$build/report/keyprobe" ] || [ ! -x "$chart_codes" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake --preset "$(basename "$build")"
  cmake --build "$build" --target keyprobe chart_codes
fi
if ! file -L "$build/report/keyprobe" | grep -q 'statically linked\|static-pie linked'; then
  echo "$build/report/keyprobe is not linked statically: the guest has no libraries" >&2
  exit 1
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/rectangle-linux-console
mkdir -p "$cache"
# The kernel image package that linux-image-amd64 names now.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1
}
package=$(kernel_package)
if [ -z "$package" ] && [ -z "${APT_UPDATED:-}" ]; then
  apt_get update
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  echo "no kernel package named by linux-image-amd64 (apt-get update?)" >&2
  exit 1
fi
kernel_dir=$cache/$package
if [ ! -d "$kernel_dir/boot" ]; then
  rm -rf "$kernel_dir" "$kernel_dir.part" "$cache/download"
  mkdir -p "$cache/download"
  (cd "$cache/download" && apt-get download "$package")
  dpkg-deb -x "$cache"/download/"$package"_*.deb "$kernel_dir.part"
  mv "$kernel_dir.part" "$kernel_dir"
  rm -rf "$cache/download"
fi
vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-*)

recorder=$cache/console_recorder
gcc -std=c11 -D_DEFAULT_SOURCE -O2 -static -Wall -Wextra -Wpedantic -Werror \
  -o "$recorder" tests/terminals/linux_console/console_recorder.c

exec python3 tests/terminals/linux_console/record.py --kernel "$vmlinuz" \
  --busybox /bin/busybox --recorder "$recorder" --keyprobe "$build/report/keyprobe" \
  --chart-codes "$chart_codes" --work "$cache/run" "${@:2}"
