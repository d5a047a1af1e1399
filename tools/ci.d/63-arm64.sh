#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Linux on 64-bit ARM, cross-built with Debian's aarch64 toolchain and run
# under qemu-user (cmake/qemu-run.sh):
#  - the linux-arm64 preset, built with warnings as errors, and its whole
#    test suite under qemu;
#  - the release-linux-arm64 package, built as the other releases are
#    (tools/release-build.sh): its module is an aarch64 ELF with the soname
#    libmacpaint.so.1, and its own mpconvert, unpacked, converts every
#    fixture and netpbm-made picture exactly into its source raster, and the
#    sample picture as netpbm's reader does; and a second build of it from
#    a copy of the sources at another path gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/scripts/heard_run.sh
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

cmake --preset linux-arm64 >/dev/null
cmake --build --preset linux-arm64
ctest --preset linux-arm64 || fail "linux-arm64: tests"

tools/release-build.sh release-linux-arm64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux-arm64/CMakeCache.txt)
archive=build/release-linux-arm64/macpaint-$version-linux-aarch64.tar.gz
[ -f "$archive" ] || {
  echo "FAIL: no $archive"
  exit 1
}
work=build/arm64-package-check
rm -rf "$work"
mkdir -p "$work"
cmake -E chdir "$work" cmake -E tar xf "$PWD/$archive"
root=$work/macpaint-$version-linux-aarch64
module=$root/lib/libmacpaint.so.1
header=$(readelf -h "$module")
grep -q 'Machine: *AArch64' <<<"$header" || fail "$module is no aarch64 ELF"
soname=$(readelf -d "$module" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libmacpaint.so.1 ] || fail "$module: soname '$soname'"
[ -f "$module.debug" ] || fail "no $module.debug"

# Every picture with its source raster beside it: the fixtures and the
# pictures netpbm's encoder packed for the linux-arm64 build; and the
# package's sample against netpbm's reader.
macptopbm examples/sample.mac >"$work/sample-netpbm.pbm" 2>/dev/null
cp examples/sample.mac "$work/sample.mac"
converted=0
for mac in tests/fixtures/*.mac build/linux-arm64/bench/inputs/*.mac "$work/sample.mac"; do
  pbm=${mac%.mac}.pbm
  [ "$mac" = "$work/sample.mac" ] && pbm=$work/sample-netpbm.pbm
  [ -f "$pbm" ] || continue
  name=$(basename "$(dirname "$mac")")-$(basename "$mac" .mac)
  heard cmake/qemu-run.sh "$root/bin/mpconvert" -v -f pbm -o "$work/$name.pbm" "$mac" ||
    fail "packaged mpconvert under qemu: $mac"
  cmp -s "$work/$name.pbm" "$pbm" || fail "packaged mpconvert under qemu: $name.pbm differs from $pbm"
  converted=$((converted + 1))
done
[ "$converted" -gt 0 ] || fail "no fixture converted"
echo "packaged aarch64 mpconvert under qemu: $converted fixtures exact"

# Reproducible as the other releases are (62-reproducible.sh): a second
# build from a copy of the sources at another path gives the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
copy=build/reproduce-arm64/another/checkout
rm -rf build/reproduce-arm64
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"
tools/release-build.sh release-linux-arm64 >/dev/null
(cd "$copy" && tools/release-build.sh release-linux-arm64 >/dev/null)
same=0
for file in build/release-linux-arm64/bin/* "$archive"; do
  [ -f "$file" ] || continue
  if cmp -s "$file" "$copy/$file"; then
    same=$((same + 1))
  else
    fail "$file and $copy/$file differ"
  fi
done
echo "release-linux-arm64 built twice: $same files the same"
exit $failed
