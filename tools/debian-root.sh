#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes (once) and prints the path of a Debian root of another release, for
# testing the hosts on the versions of Pillow, gdk-pixbuf and glycin that
# release ships. The root is kept outside the clone, in a cache folder, and a
# machine without it builds it by itself; a root whose package list changed
# is made anew.
#
#   tools/debian-root.sh [SUITE]      # SUITE: trixie (the default) or forky
#
# Roots live under $MACPAINT_ROOT_CACHE (default /var/cache/macpaint-roots).
# Run a command inside one with tools/in-debian-root.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

suite=${1:-trixie}
cache=${MACPAINT_ROOT_CACHE:-/var/cache/macpaint-roots}
mirror=${MACPAINT_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# What the hosts' builds and tests need inside the root.
packages=(
  ca-certificates cmake make gcc g++ pkg-config python3 python3-pil python3-pytest
  python3-setuptools python3-venv python3-pip python3-wheel
  libpng-dev zlib1g-dev libdeflate-dev netpbm
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin gdk-pixbuf-tests shared-mime-info
  libgtk-4-dev libglib2.0-bin eog xvfb xauth x11-apps imagemagick
  cargo rustc librust-glycin-utils-dev glycin-loaders python3-gi
  gir1.2-gly-1 gir1.2-gly-2  # glycin's GObject typelib: Gly 1 in trixie, Gly 2 in forky
  loupe
)

root=$cache/$suite
stamp=$root/.macpaint-packages
want=$(printf '%s\n' "$suite" "${packages[@]}" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  echo "$root"
  exit 0
fi

for tool in debootstrap; do
  command -v $tool >/dev/null || {
    [ "$(id -u)" -eq 0 ] || { echo "debian-root: $tool is missing; run as root" >&2; exit 1; }
    apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $tool >&2
  }
done

umount_all() {
  for m in dev/pts dev proc sys; do
    mountpoint -q "$1/$m" && umount -l "$1/$m" || true
  done
}

work=$root.new
[ -d "$work" ] && { umount_all "$work"; rm -rf "$work"; }
mkdir -p "$cache"
echo "debian-root: making a $suite root in $work" >&2
extra=()
if [ "$suite" = forky ]; then
  # The archive here serves forky's Release past its Valid-Until date, and
  # debootstrap has no script of forky's own yet.
  extra=(--keyring=/usr/share/keyrings/debian-archive-keyring.gpg)
  script=/usr/share/debootstrap/scripts/sid
else
  script=
fi
debootstrap --variant=minbase "${extra[@]}" "$suite" "$work" "$mirror" $script >&2 ||
  { echo "debian-root: debootstrap failed" >&2; exit 1; }

echo 'Acquire::Check-Valid-Until "false";' > "$work/etc/apt/apt.conf.d/90macpaint"
echo 'APT::Install-Recommends "false";' >> "$work/etc/apt/apt.conf.d/90macpaint"
mount --bind /proc "$work/proc"
mount --bind /dev "$work/dev"
trap 'umount_all "$work"' EXIT
chroot "$work" apt-get update -q >&2
# A package the suite does not have is named and left out, so that one
# missing name does not cost the whole root.
have=()
for p in "${packages[@]}"; do
  if chroot "$work" apt-cache show "$p" >/dev/null 2>&1; then have+=("$p"); else
    echo "debian-root: $suite has no package $p" >&2; fi
done
chroot "$work" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${have[@]}" >&2
chroot "$work" apt-get clean
umount_all "$work"
trap - EXIT

# A command still running in the old root has the checkout bound inside it;
# removing the root then would reach into the checkout.
if grep -q " $root/" /proc/mounts; then
  echo "debian-root: $root is in use (mounts inside it); the new root is left at $work" >&2
  exit 1
fi
[ -d "$root" ] && { umount_all "$root"; rm -rf --one-file-system "$root"; }
mv "$work" "$root"
echo "$want" > "$stamp"
echo "$root"
