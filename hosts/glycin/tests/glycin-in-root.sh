#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The glycin loader on a real system of another Debian release: in a
# throwaway copy of the cached root (tools/debian-root.sh), it is built from a
# plain configure and installed with --prefix /usr, as the README says a user
# does, with no environment set; then glycin's own API opens made pictures
# (gly_decode.py, pixels compared with macptopbm's) and GNOME's viewer shows
# one under Xvfb (loupe_shot.py, its screenshot kept in
# build/glycin-SUITE/loupe.png).
#
#   hosts/glycin/tests/glycin-in-root.sh [SUITE] [--by-content]
#
# The copy is entered with bwrap where it can make a container, so that
# glycin can make its own sandbox inside; in a chroot (where the kernel
# refuses bwrap new namespaces) the loader runs without glycin's sandbox,
# the summary says so, and loupe and the thumbnailer, which always ask for
# the sandbox, are left out. On Debian 14 glycin's thumbnailer makes a
# thumbnail through the installed entry (thumbnail.py). Run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
suite=trixie
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  suite=$1
  shift
fi
root=$("$here/tools/debian-root.sh" "$suite")

work=$(mktemp -d /var/tmp/macpaint-glycin.XXXXXX)
cleanup() {
  if grep -q " $work/" /proc/mounts; then
    echo "glycin-in-root: $work still has mounts inside; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# Named as the cache names it, so that tools/in-debian-root.sh takes the copy.
cp -a "$root" "$work/$suite"

build=$here/build/glycin-$suite
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
mkdir -p "$build"
if bwrap --bind "$work/$suite" / --proc /proc --dev /dev /usr/bin/true 2>/dev/null; then
  inside() {
    bwrap --bind "$work/$suite" / --proc /proc --dev /dev --tmpfs /tmp --bind "$here" "$here" \
      --chdir / --clearenv --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      --setenv HOME /root --setenv LANG C.UTF-8 "$@"
  }
  sandbox=()
else
  echo "glycin-in-root: bwrap cannot make a container here; in a chroot glycin cannot make its sandbox," \
    "so its loaders run NOT sandboxed" >&2
  inside() { MACPAINT_ROOT_CACHE=$work "$here/tools/in-debian-root.sh" --suite "$suite" "$@"; }
  sandbox=(--not-sandboxed)
fi

# Each stage's messages go to its log, shown when it fails.
inside bash -c "set -e
  run() { log=\$1; shift; \"\$@\" >'$build'.\$log.log 2>&1 || { cat '$build'.\$log.log; return 1; }; }
  run configure cmake -S '$here' -B '$build' -DMACPAINT_GLYCIN=ON
  run build cmake --build '$build' -j $jobs
  run install cmake --install '$build' --prefix /usr"

status=0
inside /usr/bin/python3 "$here/hosts/glycin/tests/gly_decode.py" "$build/made" "${sandbox[@]}" "$@" || status=1
# The viewer and the thumbnailer always ask glycin for its sandbox.
if [ ${#sandbox[@]} -gt 0 ]; then
  echo "glycin-in-root: loupe and the thumbnailer left out: they need glycin's sandbox" >&2
  exit $status
fi
inside /usr/bin/python3 "$here/hosts/glycin/tests/loupe_shot.py" "$here/tests/fixtures/text.mac" \
  "$here/tests/fixtures/text.pbm" "$build/loupe.png" || status=1
# glycin 2 brings a thumbnailer (Debian 14, where gdk-pixbuf's is gone).
if inside test -x /usr/bin/glycin-thumbnailer; then
  inside /usr/bin/python3 "$here/hosts/glycin/tests/thumbnail.py" "$here/tests/fixtures/text.mac" \
    "$build/thumbnail.png" || status=1
fi
exit $status
