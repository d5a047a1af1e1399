#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A distribution's install, tried as a desktop user meets it: inside a
# throwaway copy (an overlay) of the cached Debian 13 root, this checkout is
# configured with no options, built and installed with
# `cmake --install BUILD --prefix PREFIX`, as root, with no environment set.
# Then, with no environment either:
#  - nothing new lies in PREFIX itself, and the stand-ins' headers come only
#    with the component asked for by name;
#  - mpconvert converts a picture exactly;
#  - GIO names a copy of a picture without an extension image/x-macpaint;
#  - gdk-pixbuf-thumbnailer (where the release has it) makes its thumbnail;
#  - Python's Image.open, after import pillow_macpaint, opens it;
#  - eog shows it full screen under xvfb; the screenshot is kept for a look
#    (build/system-install/eog.png) and must hold the picture's white box
#    of text (the picture and eog's full-screen backdrop are black).
# The cached root itself is never written.
#
#   tools/system-install-test.sh [PREFIX]      # /usr (the default) or /usr/local
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
prefix=${1:-/usr}
root=$(tools/debian-root.sh trixie)
out=$here/build/system-install${prefix//\//-}
rm -rf "$out" && mkdir -p "$out"
layer=$(mktemp -d /var/tmp/macpaint-install.XXXXXX)
mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$layer"
}
trap cleanup EXIT
mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged"
mounted=("$layer/merged")
sys=$layer/merged
for m in /proc /dev /sys "$here"; do
  mkdir -p "$sys$m"
  mount --bind "$m" "$sys$m"
  mounted=("$sys$m" "${mounted[@]}")
done
in_system() {
  chroot "$sys" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 bash -c "$1"
}

mkdir -p "$sys$prefix"
before=$(ls -A "$sys$prefix")
in_system "cd '$here' && cmake -S . -B '$out/build' >'$out/configure.log' 2>&1 &&
  cmake --build '$out/build' -j ${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} >'$out/build.log' 2>&1 &&
  cmake --install '$out/build' --prefix $prefix >'$out/install.log' 2>&1" || {
  tail -30 "$out"/*.log
  exit 1
}
grep -E 'MACPAINT_[A-Z_]+: AUTO' "$out/configure.log"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
after=$(ls -A "$sys$prefix")
[ "$before" = "$after" ] || fail "the install wrote into $prefix itself: $(comm -13 <(echo "$before") <(echo "$after"))"
echo "$prefix: $(echo $after)"
standin=$prefix/lib/macpaint/standin
[ ! -e "$sys$standin/include" ] || fail "the stand-ins' headers came without the component standin"
in_system "cmake --install '$out/build' --prefix $prefix --component standin >'$out/standin.log' 2>&1" &&
  [ -f "$sys$standin/include/optlib_standin.h" ] && [ -f "$sys$standin/README.txt" ] ||
  fail "cmake --install --component standin put no headers in $standin"

mkdir -p "$sys/tmp/look"
cp tests/fixtures/text.mac "$sys/tmp/look/picture"
in_system "mpconvert -f pbm -o /tmp/look/picture.pbm /tmp/look/picture" >/dev/null 2>&1 &&
  cmp -s "$sys/tmp/look/picture.pbm" tests/fixtures/text.pbm && echo "mpconvert: exact" ||
  fail "the installed mpconvert does not convert the picture exactly"
type=$(in_system "gio info -a standard::content-type /tmp/look/picture" | sed -n 's/.*standard::content-type: //p')
echo "GIO: /tmp/look/picture is $type"
[ "$type" = image/x-macpaint ] || fail "GIO takes a picture without an extension for $type"

if in_system "command -v gdk-pixbuf-thumbnailer" >/dev/null; then
  in_system "gdk-pixbuf-thumbnailer -s 128 /tmp/look/picture /tmp/look/thumbnail.png" ||
    fail "gdk-pixbuf-thumbnailer failed"
  size=$(in_system "python3 -c 'from PIL import Image; print(*Image.open(\"/tmp/look/thumbnail.png\").size)'" || true)
  echo "gdk-pixbuf-thumbnailer: a thumbnail of $size"
  [ "$size" = "102 128" ] || fail "gdk-pixbuf-thumbnailer made no 102 x 128 thumbnail: $size"
else
  echo "gdk-pixbuf-thumbnailer: not in this release"
fi

opened=$(in_system "python3 -c 'import pillow_macpaint; from PIL import Image; im = Image.open(\"/tmp/look/picture\"); im.load(); print(im.format, im.mode, *im.size)'" 2>&1) ||
  true
echo "Python: $opened"
[ "$opened" = "MACPAINT 1 576 720" ] || fail "Image.open after import pillow_macpaint: $opened"

in_system "cd /tmp/look && xvfb-run -a -s '-screen 0 800x900x24' dbus-run-session -- bash -c '
  eog --fullscreen /tmp/look/picture >/tmp/look/eog.log 2>&1 & sleep 6; import -window root /tmp/look/eog.png; kill %1'" ||
  fail "eog under xvfb did not run"
cp "$sys/tmp/look/eog.png" "$out/eog.png" 2>/dev/null || fail "no screenshot of eog"
if [ -f "$out/eog.png" ]; then
  white=$(in_system "python3 -c 'from PIL import Image; im = Image.open(\"/tmp/look/eog.png\").convert(\"L\"); print(sum(1 for v in im.getdata() if v > 240))'")
  echo "eog: a screenshot with $white white pixels, in $out/eog.png"
  [ "$white" -gt 20000 ] || fail "eog shows no picture (see $out/eog.png, $(cat "$sys/tmp/look/eog.log"))"
fi
exit $failed
