#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: 60-release
# Two builds of each release preset from one commit, in two folders, give
# the same bytes: every file the build makes in bin/ (macpaint.dll and
# libmacpaint.so among them), and the packages with the stripped module and
# its debug file. The first build is the one 60-release.sh made; the second
# builds a copy of the working tree's sources (what git tracks or would
# track) at another path and depth. Both take the build stamp from the
# commit's time.
set -euo pipefail
cd "$(dirname "$0")/../.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
copy=build/reproduce/a-second-checkout/of-the-sources
rm -rf build/reproduce
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"
echo "second checkout: $copy; SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH"))"

failed=0
for preset in release-linux release-windows; do
  (cd "$copy" && tools/release-build.sh "$preset" >/dev/null)
  first=build/$preset second=$copy/build/$preset
  echo "=== $preset"
  for file in "$first"/bin/* "$first"/macpaint-*.{zip,tar.gz}; do
    [ -f "$file" ] || continue
    other=$second/${file#"$first"/}
    if cmp -s "$file" "$other"; then
      sha256sum "$file" | sed "s|  $first/|  |"
    else
      echo "FAIL: $file and $other differ"
      failed=1
    fi
  done
  # The stripped module and its debug file, as the package holds them.
  unpacked=$(mktemp -d)
  for archive in "$first"/macpaint-*.zip "$first"/macpaint-*.tar.gz; do
    [ -f "$archive" ] && cmake -E chdir "$unpacked" cmake -E tar xf "$PWD/$archive"
  done
  (cd "$unpacked"/* && find . -name '*macpaint.*' -path '*/[bl]i[nb]/*' -type f | sort |
    xargs sha256sum | sed 's|  \./|  packaged |')
  rm -rf "$unpacked"
done
exit $failed
