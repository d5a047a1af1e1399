#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The PNG bench: bytes and milliseconds per file of mpconvert's PNG against
# its peers, and the speed of a batch of 2,000 files against parallel netpbm.
#
#   tools/bench-png.sh [BEFORE]
#
# Needs the linux preset built (mpconvert), netpbm, GraphicsMagick (gm),
# optipng and zopfli's zopflipng. BEFORE, an older mpconvert, adds its row
# (its module and libraries beside it). The pictures: the test fixtures, two
# sets made with other seeds (with dense noise and an unpacked picture), the
# bench's seven and the sample. Each time is the least of three runs;
# CORES (default "1 3 6") are the core counts of the batch, held by taskset.
# SET=partial takes in their place 17 partly blank pages cut from them (a
# picture's top 200 or 360 lines, or a band, on white): pages with much white
# space. It leaves out the batch unless CORES is given.
set -euo pipefail
before=${1:-}
[ -n "$before" ] && before=$(realpath "$before")
cd "$(dirname "$0")/.."
root=$(pwd)
mpconvert=$root/build/linux/bin/mpconvert
cores=${CORES:-1 3 6}
for tool in macptopbm pnmtopng pngtopam gm optipng zopflipng taskset; do
  command -v "$tool" >/dev/null || { echo "bench-png: $tool not found" >&2; exit 1; }
done
[ -x "$mpconvert" ] || { echo "bench-png: build the linux preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/made" "$work/in"
/usr/bin/python3 tools/make-netpbm-pictures.py fixtures "$work/made/seed11" 11 --more >/dev/null
/usr/bin/python3 tools/make-netpbm-pictures.py fixtures "$work/made/seed23" 23 --more >/dev/null
/usr/bin/python3 tools/make-netpbm-pictures.py bench "$work/made/bench" >/dev/null
/usr/bin/python3 tools/make-sample.py "$work/in/sample.mac"
cp tests/fixtures/*.mac "$work/in/"
for picture in "$work"/made/*/*.mac; do
  cp "$picture" "$work/in/$(basename "$(dirname "$picture")")-$(basename "$picture")"
done
cd "$work"
if [ "${SET:-}" = partial ]; then
  mkdir partial
  # top PICTURE LINES: the picture's first LINES lines on a white page.
  top() {
    macptopbm -quiet "in/$1.mac" | pamcut -height="$2" | pnmpad -white -bottom=$((720 - $2)) | pbmtomacp \
      >"partial/$1-top$2.mac"
  }
  for lines in 40 100 250; do top sample $lines; done
  top bench-text 60
  for picture in sparse bench-ordered seed11-noise bench-diffused bench-text ramp; do
    top $picture 200
    top $picture 360
  done
  macptopbm -quiet in/bench-ordered.mac | pamcut -top=300 -height=40 | pnmpad -white -top=300 -bottom=380 |
    pbmtomacp >partial/bench-ordered-band.mac
  rm -rf in
  mv partial in
  [ -n "${CORES:-}" ] || cores=
fi
pictures=(in/*.mac)
count=${#pictures[@]}
for picture in "${pictures[@]}"; do
  macptopbm -quiet "$picture" >"${picture%.mac}.pbm"
done

# least SECONDS...: the least.
least() { printf '%s\n' "$@" | sort -g | head -1; }
# timed COMMAND...: the seconds COMMAND took, to standard output.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# best3 COMMAND...: the least of three runs' seconds.
best3() { least "$(timed "$@")" "$(timed "$@")" "$(timed "$@")"; }

# Each way of making PNGs writes out/NAME/PICTURE.png for every picture.
via_mpconvert() { rm -rf "out/$1"; mkdir -p "out/$1"; "$2" "${@:3}" -d "out/$1" "${pictures[@]}"; }
via_netpbm() {
  rm -rf out/netpbm; mkdir -p out/netpbm
  for p in "${pictures[@]}"; do macptopbm -quiet "$p" | pnmtopng -quiet >"out/netpbm/$(basename "${p%.mac}").png"; done
}
via_gm() {
  rm -rf out/gm; mkdir -p out/gm
  for p in "${pictures[@]}"; do gm convert "${p%.mac}.pbm" "out/gm/$(basename "${p%.mac}").png"; done
}
# The optimisers start from netpbm's PNG, each its own copy.
via_optipng() {
  rm -rf out/optipng; cp -r out/netpbm out/optipng
  optipng -quiet -o2 out/optipng/*.png
}
via_zopflipng() {
  rm -rf out/zopflipng; mkdir -p out/zopflipng
  for p in out/netpbm/*.png; do zopflipng -y -q "$p" "out/zopflipng/$(basename "$p")"; done
}

rows=()
measure() {
  local name=$1 seconds bytes=0 png
  shift
  seconds=$(best3 "$@")
  for png in out/"$name"/*.png; do
    bytes=$((bytes + $(wc -c <"$png")))
    if ! pngtopam "$png" | cmp -s - "in/$(basename "${png%.png}").pbm"; then
      echo "bench-png: $png does not read back to the picture's raster" >&2
      exit 1
    fi
  done
  rows+=("$(printf '| %s | %d | %.2f |' "$name" "$bytes" "$(echo "$seconds * 1000 / $count" | bc -l)")")
  names+=("$name")
}
# above NAME: how many of NAME's PNGs are larger than optipng's of the picture.
above() {
  local png over=0
  for png in out/"$1"/*.png; do
    [ "$(wc -c <"$png")" -gt "$(wc -c <"out/optipng/$(basename "$png")")" ] && over=$((over + 1))
  done
  echo "$over"
}
names=()
[ -n "$before" ] && measure before via_mpconvert before "$before"
measure mpconvert via_mpconvert mpconvert "$mpconvert"
measure mpconvert-smallest via_mpconvert mpconvert-smallest "$mpconvert" --smallest
measure netpbm via_netpbm
measure gm via_gm
measure optipng via_optipng
measure zopflipng via_zopflipng
echo "$count pictures, one core; optipng -o2 and zopflipng from netpbm's PNG (their time is their own alone)"
echo
echo "| encoder | bytes | ms per file | pictures above optipng -o2 |"
echo "|---|---:|---:|---:|"
for i in "${!rows[@]}"; do
  echo "${rows[i]} $(above "${names[i]}") |"
done
[ -z "$cores" ] && exit 0

# The batch: 2,000 files, the pictures over and over, under names of their own.
mkdir batch
for ((i = 0; i < 2000; i++)); do
  ln "${pictures[i % count]}" "batch/$i.mac"
done
batch=(batch/*.mac)
netpbm_one='macptopbm -quiet "$1" | pnmtopng -quiet >"out/xargs/$(basename "$1" .mac).png"'
echo
echo "2,000 files; mpconvert -j N against xargs -P N of macptopbm | pnmtopng, both held to N cores"
echo
echo "| cores | mpconvert s | ms per file and core | netpbm s | mpconvert faster |${before:+ before s | before faster |}"
echo "|---:|---:|---:|---:|---:|${before:+---:|---:|}"
# batch_run PROGRAM N CORES: PROGRAM -j N over the batch on CORES.
batch_run() {
  rm -rf out/batch
  mkdir -p out/batch
  taskset -c "$3" "$1" -j "$2" -d out/batch "${batch[@]}"
}
xargs_run() {
  rm -rf out/xargs
  mkdir -p out/xargs
  printf '%s\n' "${batch[@]}" | taskset -c "$2" xargs -P "$1" -n 1 sh -c "$netpbm_one" sh
}
for n in $cores; do
  set=$(seq -s, 0 $((n - 1)))
  ours=$(best3 batch_run "$mpconvert" "$n" "$set")
  [ "$(ls out/batch | wc -l)" -eq 2000 ] || { echo "bench-png: mpconvert did not write its 2,000 files" >&2; exit 1; }
  theirs=$(best3 xargs_run "$n" "$set")
  [ "$(ls out/xargs | wc -l)" -eq 2000 ] || { echo "bench-png: netpbm did not write its 2,000 files" >&2; exit 1; }
  row=$(printf '| %d | %.2f | %.2f | %.2f | %.1fx |' "$n" "$ours" "$(echo "$ours * 1000 * $n / 2000" | bc -l)" \
    "$theirs" "$(echo "$theirs / $ours" | bc -l)")
  if [ -n "$before" ]; then
    old=$(best3 batch_run "$before" "$n" "$set")
    row+=$(printf ' %.2f | %.1fx |' "$old" "$(echo "$theirs / $old" | bc -l)")
  fi
  echo "$row"
done
