#!/usr/bin/env bash
# The README's quick start on a fresh Debian 12 or 13: a minbase system with only git, sudo
# and ca-certificates, debootstrapped from the archive this host's apt sources name. As a user
# with passwordless sudo it clones the commit under test, runs the run command at a
# pseudo-terminal (the three lines, a typed key, status 0, the terminal unchanged), then the
# test command, then any further commands given with --also, and prints how long each took.
# Run as root, on a booted system or in a container that has a root mount of its own: it
# makes mount and process namespaces.
#
#   .ci/fresh-debian.sh [RELEASE]             the run command, then the test command
#   .ci/fresh-debian.sh [RELEASE] --also 'COMMAND'...
#                                             and then each COMMAND, as the user in the clone
#   .ci/fresh-debian.sh [RELEASE] 'COMMAND'   that shell command instead, as the user in the
#                                             clone
#
# RELEASE is 12 or bookworm (the default), 13 or trixie.
#
# Only the bare debootstrap result is kept between runs, in $FRESH_DEBIAN_CACHE, for at most
# a week; whatever the project's commands install is fetched anew every time.
set -euo pipefail

release=bookworm number=12
case "${1:-}" in
  12 | bookworm) shift ;;
  13 | trixie) release=trixie number=13 && shift ;;
esac
includes=git,sudo,ca-certificates
user=newcomer
cache=${FRESH_DEBIAN_CACHE:-/var/cache/rectangle-fresh-debian}

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: run as root: it makes a chroot" >&2
  exit 1
fi
# In mount and process namespaces of its own, no mount and no process started here can
# outlive the run, whatever ends it: when the script inside ends, the kernel ends every
# process left in its namespace, and with the last one every mount. unshare itself ignores
# the usual signals, so they are passed on to the script inside, which cleans up.
if [ -z "${FRESH_DEBIAN_UNSHARED:-}" ]; then
  # Inside a chroot the root is no mount point, and a container may forbid new namespaces.
  if ! failure=$(unshare --mount --propagation private --pid --fork true 2>&1); then
    echo "$0: this needs a booted system, or a container with a root mount of its own that" \
      "may make mount and process namespaces; here: $failure" >&2
    exit 1
  fi
  source "$(dirname "$0")/../tools/lib.sh"
  need_packages "${FRESH_DEBIAN_PACKAGES[@]}"
  FRESH_DEBIAN_UNSHARED=1 unshare --mount --propagation private --pid --fork --kill-child \
    --mount-proc -- bash "$(realpath "$0")" "$release" "$@" &
  unshared=$!
  trap 'pkill -TERM -P "$unshared"' INT TERM HUP
  status=0
  while kill -0 "$unshared" 2>/dev/null; do
    wait "$unshared" && status=0 || status=$?
  done
  exit "$status"
fi

began=$EPOCHREALTIME
cd "$(dirname "$0")/.."
source tools/lib.sh
also=()
while [ "${1:-}" = --also ] && [ $# -ge 2 ]; do
  also+=("$2")
  shift 2
done
repo=$PWD
commit=$(git rev-parse HEAD)
helper=("/usr/bin/python3" "$repo/.ci/fresh_debian.py")

# A run holds the lock in its folder while it lasts; a folder with a free lock is what a run
# killed outright left behind. Runs side by side take turns here, so that none takes the new
# folder of another for such a one before its lock is held.
exec 7>/var/tmp/rectangle-fresh-debian-folders.lock
flock 7
for old in /var/tmp/rectangle-fresh-debian.*; do
  [ -f "$old/lock" ] && flock --nonblock "$old/lock" true &&
    rm -rf --one-file-system "$old"
done
work=$(mktemp -d /var/tmp/rectangle-fresh-debian.XXXXXX)
exec 8>"$work/lock"
flock 8
exec 7>&-
root=$work/root

# The processes of this namespace but this shell, or only those in the chroot.
other_pids() {
  local proc
  for proc in /proc/[0-9]*; do
    if [ "${proc#/proc/}" = $$ ] || [ "${proc#/proc/}" = "$BASHPID" ]; then
      continue
    fi
    [ "${1:-}" != chroot ] || [ "$proc/root" -ef "$root" ] || continue
    echo "${proc#/proc/}"
  done
}

# Every mount point under the work folder, the innermost first.
mounts_here() { awk -v work="$work/" 'index($2, work) == 1 { print $2 }' /proc/self/mounts | sort -r; }

# Runs a command in the background and waits for it, so that a signal to this script is
# handled at once and not when the command ends.
interruptible() {
  "$@" &
  wait $!
}

cleanup() {
  local status=$? pids signal point
  trap - EXIT INT TERM HUP
  pids=$(other_pids chroot)
  if [ -n "$pids" ]; then
    echo "Still running in the chroot, now ended:" >&2
    # shellcheck disable=SC2086
    ps -o pid=,args= -p "$(echo $pids | tr ' ' ,)" >&2 || true
  fi
  for signal in TERM KILL; do
    pids=$(other_pids)
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill -s "$signal" $pids 2>/dev/null || true
    sleep 1
  done
  for point in $(mounts_here); do
    umount "$point" 2>/dev/null || umount --lazy "$point" || status=1
  done
  if [ -n "$(mounts_here)" ]; then
    echo "Still mounted under $work: left in place" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() {
  local point=$root$1
  shift
  mount "$@" "$point"
}

echo "-- a fresh Debian $number ($release, minbase, with $includes)"
archive=$("${helper[@]}" archive "$release" "$work/debian.sources")
arch=$(dpkg --print-architecture)
key=$(printf '%s\n' "$release" minbase "$includes" "$archive" "$arch" \
  "$(dpkg-query -W -f='${Version}' debootstrap)" | sha256sum | cut -c1-16)
base=$cache/$release-minbase-$arch-$key.tar
mkdir -p "$cache"
# The bare debootstrap result, made again once it is a week old.
make_base() {
  exec 9>"$cache/$release.lock"
  flock 9
  if [ -e "$base" ] && [ -z "$(find "$base" -mtime +6)" ]; then
    echo "debootstrap result from $(date -r "$base" '+%F %T') ($archive)"
    return
  fi
  rm -f "$cache/$release-minbase-$arch-"*.tar
  echo "debootstrap from $archive"
  local fresh=$work/debootstrap
  quietly debootstrap debootstrap --variant=minbase --include="$includes" --arch="$arch" \
    "$release" "$fresh" "$archive"
  tar --numeric-owner -C "$fresh" -cf "$base.partial" .
  mv "$base.partial" "$base"
  rm -rf --one-file-system "$fresh"
}
interruptible make_base
mkdir "$root"
tar --numeric-owner -C "$root" -xpf "$base"

# What an installed system has and debootstrap leaves out: a name, the archive's updates
# and security sources, what its start-up makes, and a user who may use sudo.
hostname=$(uname -n)
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
  "$hostname" >"$root/etc/hosts"
echo "$hostname" >"$root/etc/hostname"
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# The certificate authorities this host's administrator added (a TLS-inspecting proxy's,
# say), as an installed system on the same network has them: npm fetches over TLS.
local_authorities=(/usr/local/share/ca-certificates/*.crt)
if [ -e "${local_authorities[0]}" ]; then
  cp "${local_authorities[@]}" "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1
fi
rm -f "$root/etc/apt/sources.list"
cp "$work/debian.sources" "$root/etc/apt/sources.list.d/debian.sources"
# A booted Debian has made the X servers' socket folder; only root may make it.
install -d -m 1777 "$root/tmp/.X11-unix"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs

chroot "$root" useradd --create-home --shell /bin/bash --groups sudo "$user"
echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"
home=/home/$user
git clone -q --no-checkout "$repo" "$root$home/rectangle"
git -C "$root$home/rectangle" checkout -q --detach "$commit"
chroot "$root" chown -R "$user:$user" "$home/rectangle"

# The user's own login environment, and nothing of this host's but the job count.
as_user=(chroot --userspec="$user:$user" "$root"
  env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash
  PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games LANG=C.UTF-8 TERM=xterm
  ${CI:+CI="$CI"} CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL" bash -lc)

if [ $# -gt 0 ]; then
  echo "-- as $user in ~/rectangle: $*"
  interruptible setsid --wait "${as_user[@]}" "cd ~/rectangle && $*" </dev/null
  exit
fi

echo "-- the run command, at a terminal: tools/run"
start=$EPOCHREALTIME
interruptible "${helper[@]}" at-terminal 1200 "${as_user[@]}" 'cd ~/rectangle && tools/run'
times=("tools/run took $(seconds_since "$start") s")
echo "   ${times[-1]}"

echo "-- the test command: tools/test"
start=$EPOCHREALTIME
interruptible setsid --wait "${as_user[@]}" 'cd ~/rectangle && tools/test' </dev/null
times+=("tools/test $(seconds_since "$start") s")
echo "   ${times[-1]}"

for command in "${also[@]}"; do
  echo "-- then: $command"
  start=$EPOCHREALTIME
  interruptible setsid --wait "${as_user[@]}" "cd ~/rectangle && $command" </dev/null
  times+=("$command $(seconds_since "$start") s")
  echo "   ${times[-1]}"
done

echo "On a fresh Debian $number ($release), each with its installs: $(printf '%s, ' "${times[@]}")" \
  "$(seconds_since "$began") s in all"
