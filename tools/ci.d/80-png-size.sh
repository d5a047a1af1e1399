#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: last
# The same PNG bytes from both builds' mpconvert (the Windows one under wine),
# at the default effort and with --smallest, over the test fixtures, a second
# set made with another seed (with dense noise and an unpacked picture), the
# bench's pictures, the sample and two partly blank pages; every PNG reads
# back through netpbm to the raster netpbm reads from the picture; at the
# default effort the Linux build's PNGs come to no more bytes in all than
# optipng -o2 makes of netpbm's PNGs (each picture above it is named), and
# with --smallest each is no larger than zopflipng's.
# Then the PNG bench's check: each of its PNGs read back by a reader of its
# own.
set -euo pipefail
cd "$(dirname "$0")/../.."
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset linux --target mpconvert sample png_bench
cmake --build --preset windows --target mpconvert
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One folder of pictures, each under a name of its own.
mkdir "$work/made" "$work/in"
/usr/bin/python3 tools/make-netpbm-pictures.py fixtures "$work/made/seed11" 11 --more >/dev/null
/usr/bin/python3 tools/make-netpbm-pictures.py bench "$work/made/bench" >/dev/null
for picture in tests/fixtures/*.mac build/linux/sample/sample.mac; do
  cp "$picture" "$work/in/$(basename "$picture")"
done
for picture in "$work"/made/*/*.mac; do
  set=$(basename "$(dirname "$picture")")
  cp "$picture" "$work/in/$set-$(basename "$picture")"
done
cd "$work"
# Two partly blank pages: a band of the ordered dither across a white page,
# and the sample's top third alone.
macptopbm -quiet in/bench-ordered.mac | pamcut -top=300 -height=40 | pnmpad -white -top=300 -bottom=380 |
  pbmtomacp >in/band.mac
macptopbm -quiet in/sample.mac | pamcut -height=250 | pnmpad -white -bottom=470 | pbmtomacp >in/top.mac
pictures=(in/*.mac)

# Under wine, on a loaded machine, a start now and then ends before the
# program's own code runs: a failed run is made once more before the step
# fails on it.
convert() {
  local system=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  if [ "$system" = linux ]; then
    "$root/build/linux/bin/mpconvert" "$@" -d "$folder" "${pictures[@]}" >/dev/null
  else
    WINEPREFIX=$root/build/windows/wineprefix "$root/cmake/wine-run.sh" \
      "$root/build/windows/bin/mpconvert.exe" "$@" -d "$folder" "${pictures[@]}" >/dev/null
  fi
}

# The peers' PNG of each picture: netpbm's, optimised by each optimiser.
mkdir peers
for picture in "${pictures[@]}"; do
  name=$(basename "$picture" .mac)
  macptopbm -quiet "$picture" | pnmtopng -quiet >"peers/$name.png"
  cp "peers/$name.png" "peers/$name.optipng.png"
  optipng -quiet -o2 "peers/$name.optipng.png"
  zopflipng -y -q "peers/$name.png" "peers/$name.zopflipng.png" >/dev/null
done

status=0
for effort in standard smallest; do
  options=()
  [ "$effort" = smallest ] && options=(--smallest)
  for system in linux windows; do
    convert "$system" "$effort/$system" "${options[@]}" || {
      echo "png-size: the $system mpconvert failed ($effort); running it once more"
      rm -rf "${effort:?}/$system"
      convert "$system" "$effort/$system" "${options[@]}"
    }
  done
  bytes=0 peers=0
  for picture in "${pictures[@]}"; do
    name=$(basename "$picture" .mac).png
    if ! cmp -s "$effort/linux/$name" "$effort/windows/$name"; then
      echo "png-size: $name ($effort) differs between the Linux and the Windows build"
      status=1
    fi
    macptopbm -quiet "$picture" >raster.pbm
    if ! pngtopam "$effort/linux/$name" | cmp -s - raster.pbm; then
      echo "png-size: $name ($effort) does not read back to the picture's raster"
      status=1
    fi
    peer=optipng
    [ "$effort" = smallest ] && peer=zopflipng
    ours=$(wc -c <"$effort/linux/$name")
    theirs=$(wc -c <"peers/${name%.png}.$peer.png")
    bytes=$((bytes + ours))
    peers=$((peers + theirs))
    if [ "$ours" -gt "$theirs" ]; then
      echo "png-size: $name ($effort) is $ours bytes, $peer's $theirs"
      [ "$effort" = smallest ] && status=1
    fi
  done
  echo "png-size: ${#pictures[@]} pictures, $bytes bytes of PNG ($effort) from each build, $peer's $peers"
  if [ "$bytes" -gt "$peers" ]; then
    echo "png-size: more bytes in all than $peer's ($effort)"
    status=1
  fi
done
"$root/build/linux/bin/png_bench" --check-only || status=1
exit $status
