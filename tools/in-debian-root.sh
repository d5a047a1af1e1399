#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command inside a Debian root of another release (tools/debian-root.sh
# makes it), with this checkout bound at the same path inside, so that paths
# mean the same in and out. The command runs with a clean environment, as a
# login on that system would have it.
#
#   tools/in-debian-root.sh [--suite SUITE] [--] COMMAND [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
suite=trixie
if [ "${1:-}" = --suite ]; then suite=$2; shift 2; fi
[ "${1:-}" = -- ] && shift
root=$("$here/tools/debian-root.sh" "$suite")

mounted=()
bind() {
  mkdir -p "$root$2"
  mount --bind "$1" "$root$2"
  mounted=("$root$2" "${mounted[@]}")
}
cleanup() { for m in "${mounted[@]}"; do umount -l "$m" || true; done; }
trap cleanup EXIT
bind /proc /proc
bind /dev /dev
bind /sys /sys
bind "$here" "$here"
mkdir -p "$root/tmp" && chmod 1777 "$root/tmp"

chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@"
