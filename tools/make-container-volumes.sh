#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes containers with the real tools, for the container tests to read:
# HFS volumes by hfsutils (hformat, hmkdir, hcopy, hattrib) holding netpbm
# pictures in folders with Mac Roman and awkward names, and BinHex files by
# macutils' binhex, each read back by its hexbin before it is used.
#
#   tools/make-container-volumes.sh DIR
#
# DIR gets NAME.pbm and NAME.mac (pbmtomacp) for each picture, and:
#   awkward.hfs  800K HFS volume; awkward.txt lists "path<TAB>picture" in it,
#                paths in Mac Roman bytes, ':' between folders
#   large.hfs    20M HFS volume, one picture in pieces (extents overflow)
#   pic.hqx      BinHex of a picture (run-length escape); pic-norle.hqx without
#   disk.hqx     BinHex of awkward.hfs as a file
#   single.hfs   800K HFS volume of one file, Art:pic.hqx
set -euo pipefail
dir=$1
for tool in hformat hmkdir hcopy hattrib humount binhex hexbin pbmtomacp pbmtext pgmnoise pamditherbw pamtopnm pnmpad; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make-container-volumes.sh: $tool not found (tools/install-deps.sh)" >&2; exit 1; }
done
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
# hfsutils keeps its current volume in $HOME/.hcwd: keep it to this folder.
export HOME=$PWD

picture() { # NAME SEED
  case $(($2 % 3)) in
  0) printf 'Container test %s\nFolder pictures\n' "$2" | pbmtext -builtin fixed | pnmpad -width 576 -height 720 ;;
  1) pgmnoise -randomseed="$2" 576 720 | pamditherbw -threshold -value 0.9 | pamtopnm ;;
  2) pgmnoise -randomseed="$2" 576 720 | pamditherbw -fs | pamtopnm ;;
  esac >"$1.pbm"
  pbmtomacp "$1.pbm" >"$1.mac"
}
for i in 0 1 2 3 4 5 6 7 8 9 10 11; do picture "p$i" "$((i + 1))"; done

# The awkward-name volume. Names are Mac Roman bytes; hfsutils takes them as
# they are and uses ':' between folders.
list=awkward.txt
: >"$list"
dd if=/dev/zero of=awkward.hfs bs=1k count=800 status=none
hformat -l "Awkward" awkward.hfs >/dev/null
put() { # PICTURE PATH [TYPE]
  hcopy -r "$1.mac" ":$2"
  hattrib -t "${3:-PNTG}" -c MPNT ":$2"
  printf '%s\t%s\n' "$2" "$1" >>"$list"
}
hmkdir $':Caf\x8e \xb6'
hmkdir $':Caf\x8e \xb6:..'
hmkdir ':Art'
hmkdir ':Art:Deep'
put p0 $'Caf\x8e \xb6:Ma\x8ftre \xb9'
put p1 $'Caf\x8e \xb6:..:..'
put p2 'Art:a/b'
put p3 'Art:a_b'
put p4 'Art:CON'
put p5 'Art:_CON'
put p6 'Art:Trailing.'
put p7 'Art:Trailing_'
put p8 $'Art:Deep:ctl\x01char'
put p9 'Art:Deep:aux.pic'
put p10 'Untyped' BINA
put p11 $'\xa5 thirty-one bytes long name! \xa5'
hcopy -r "$list" ':Notes'
hattrib -t TEXT -c ttxt ':Notes'
humount

# A larger volume with a picture in pieces: fill it with small files, free
# every other one, then copy the picture into the holes.
dd if=/dev/zero of=large.hfs bs=1M count=20 status=none
hformat -l "Large" large.hfs >/dev/null
head -c 1024 /dev/zero >small
for i in $(seq 1 400); do hcopy -r small ":s$i"; done
for i in $(seq 1 2 400); do hdel ":s$i"; done
dd if=/dev/zero of=filler bs=1k count=$((20 * 1024 - 700)) status=none
hcopy -r filler ':filler' 2>/dev/null || true
hcopy -r p1.mac ':Pieces'
hattrib -t PNTG -c MPNT ':Pieces'
humount
rm -f small filler

# BinHex by macutils, each read back by hexbin to the bytes it came from.
binhex -d -t PNTG -c MPNT p1.mac >pic.hqx
binhex -R -d -t PNTG -c MPNT p2.mac >pic-norle.hqx
binhex -d -t HFSV -c hfsu awkward.hfs >disk.hqx
for pair in pic:p1.mac pic-norle:p2.mac disk:awkward.hfs; do
  mkdir -p back && (cd back && hexbin -d "../${pair%%:*}.hqx")
  cmp -s back/* "${pair#*:}" || { echo "make-container-volumes.sh: hexbin does not give back ${pair#*:}" >&2; exit 1; }
  rm -rf back
done
# A volume whose one file, in a folder, is a BinHex file of a picture.
dd if=/dev/zero of=single.hfs bs=1k count=800 status=none
hformat -l "Single" single.hfs >/dev/null
hmkdir ':Art'
hcopy -r pic.hqx ':Art:pic.hqx'
humount
# A volume with a picture, and a file of type PNTG whose data fork is a PNG.
dd if=/dev/zero of=refused.hfs bs=1k count=800 status=none
hformat -l "Refused" refused.hfs >/dev/null
{ printf '\x89PNG\r\n\x1a\n'; head -c 2000 /dev/zero; } >not-a-picture
hcopy -r not-a-picture ':Not a picture'
hattrib -t PNTG -c MPNT ':Not a picture'
hcopy -r p3.mac ':Picture'
hattrib -t PNTG -c MPNT ':Picture'
humount
rm -f not-a-picture
echo "made in $dir: awkward.hfs large.hfs single.hfs refused.hfs pic.hqx pic-norle.hqx disk.hqx"
