#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release presets, built and packaged with nothing but the compilers,
# CMake and libdeflate/zlib (tools/release-build.sh switches every other package
# off), with warnings as errors from the presets themselves. Then the
# example host and mpconvert of each build decode fixtures, natively and
# under wine, into exactly the fixtures' source rasters.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
source tests/scripts/heard_run.sh

failed=0
check() {
  local what=$1 got=$2 want=$3
  if cmp -s "$got" "$want"; then
    echo "$what: exact"
  else
    echo "FAIL: $what: $got differs from $want"
    failed=1
  fi
}

for preset in release-linux release-windows; do
  tools/release-build.sh "$preset"
  grep -q '^MACPAINT_WERROR:BOOL=ON$' "build/$preset/CMakeCache.txt" || {
    echo "FAIL: $preset does not build with warnings as errors"
    failed=1
  }
  bin=build/$preset/bin runner=() exe=
  if [ "$preset" = release-windows ]; then
    runner=(cmake/wine-run.sh) exe=.exe
  fi
  heard "${runner[*]}" "$bin/host_example$exe" tests/fixtures/text.mac 360 "$out/$preset-example.pbm"
  check "$preset host_example" "$out/$preset-example.pbm" tests/fixtures/text.pbm
  heard "${runner[*]}" "$bin/mpconvert$exe" -v -f pbm -o "$out/$preset-mpconvert.pbm" tests/fixtures/sparse.mac
  check "$preset mpconvert" "$out/$preset-mpconvert.pbm" tests/fixtures/sparse.pbm
done
exit $failed
