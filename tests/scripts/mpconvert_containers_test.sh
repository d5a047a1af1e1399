#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mpconvert over containers made by the real tools (tools/make-container-
# volumes.sh): an HFS volume of awkward names, raw and as BinHex, and a
# BinHex picture. Every picture that comes out must be its source PBM byte
# for byte, every output must lie inside the folder, and a link in the way
# must be left alone.
# Usage: mpconvert_containers_test.sh MADE WORK MPCONVERT [RUNNER]
set -uo pipefail
made=$1 work=$2 mpconvert=$3 runner=${4:-}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
source "$(dirname "$0")/heard_run.sh"
run() {
  local status
  heard_run /dev/null "$work/stdout" "$work/stderr" "$runner" "$mpconvert" "$@"
  status=$?
  tr -d '\r' <"$work/stdout"
  return "$status"
}

rm -rf "$work"
mkdir -p "$work"

# The listed path of each picture (Mac Roman, ':' between folders) as
# mpconvert shows it: '/' between folders, in each name printable ASCII as
# it is, a backslash doubled, any other byte and a '/' as \xNN.
declare -A source
while IFS=$'\t' read -r path picture; do
  shown=$(printf '%s' "$path" | /usr/bin/python3 -c '
import sys
def esc(b):
    return "".join("\\\\" if c == 92 else chr(c) if 32 <= c < 127 and c != 47 else "\\x%02x" % c for c in b)
print("/".join(esc(n) for n in sys.stdin.buffer.read().split(b":")))')
  source[$shown]=$picture
done <"$made/awkward.txt"
[ "${#source[@]}" -eq 12 ] || fail "awkward.txt lists ${#source[@]} pictures, not 12"

# check_lines LINES OUTDIR: each "PATH -> OUT..." line names a listed
# picture, and OUT (inside OUTDIR) is its source PBM.
check_lines() {
  local lines=$1 outdir=$2 count=0 orig out
  while IFS= read -r line; do
    orig=${line%% -> *}
    out=${line#* -> }
    out=${out%% (*}
    [ -n "$runner" ] && out=${out//\\//} # Windows joins the folders with '\'
    count=$((count + 1))
    case $out in "$outdir"/*) ;; *) fail "$out is not inside $outdir" ;; esac
    [ -n "${source[$orig]:-}" ] || { fail "no listed picture is named $orig"; continue; }
    cmp -s "$out" "$made/${source[$orig]}.pbm" || fail "$orig: $out differs from ${source[$orig]}.pbm"
  done <<<"$lines"
  [ "$count" -eq 12 ] || fail "$count lines of pictures, not 12"
  [ "$(find "$outdir" -type f | wc -l)" -eq 12 ] || fail "$outdir holds $(find "$outdir" -type f | wc -l) files, not 12"
}

# --list: every file, pictures by type and by content, nothing written.
listed=$(run --list "$made/awkward.hfs") || fail "--list: exit status $?"
echo "$listed"
[ "$(wc -l <<<"$listed")" -eq 13 ] || fail "--list gives $(wc -l <<<"$listed") lines, not 13"
tab=$'\t'
notes_bytes=$(wc -c <"$made/awkward.txt")
grep -qx "Notes${tab}TEXT${tab}ttxt${tab}${notes_bytes}${tab}no" <<<"$listed" || fail "--list: Notes is not listed as a text file"
grep -q $'^Untyped\tBINA\tMPNT\t[0-9]*\tpicture by content$' <<<"$listed" || fail "--list: Untyped is no picture by content"
[ "$(grep -c $'\tPNTG\tMPNT\t[0-9]*\tpicture$' <<<"$listed")" -eq 11 ] || fail "--list: not 11 PNTG pictures"

# The volume raw, into -d (which must exist, as for files), and as BinHex
# by binhex.
for input in awkward.hfs disk.hqx; do
  out=$work/${input%.*}-out
  mkdir -p "$out"
  lines=$(run -v -f pbm -d "$out" "$made/$input") || fail "$input: exit status $?"
  echo "$lines"
  cat "$work/stderr"
  check_lines "$lines" "$out"
  grep -q "12 of 12 pictures converted" "$work/stderr" || fail "$input: no summary of 12 pictures"
  grep -q $'^Art/CON -> .*/Art/_CON.pbm (name mapped)$' <<<"$lines" || fail "$input: CON not mapped and shown"
done

# The default folder: named after the container, beside it; a bare picture
# beside it in the same run is converted as a file.
cp "$made/awkward.hfs" "$work/vol.hfs"
cp "$made/p3.mac" "$work/bare.mac"
lines=$(run -f pbm "$work/vol.hfs" "$work/bare.mac") || fail "default folder: exit status $?"
check_lines "$lines" "$work/vol"
cmp -s "$work/bare.pbm" "$made/p3.pbm" || fail "the bare picture beside the container differs"

# A BinHex picture by binhex.
mkdir -p "$work/hqx"
lines=$(run -f pbm -d "$work/hqx" "$made/pic.hqx") || fail "pic.hqx: exit status $?"
cmp -s "$work/hqx/p1.mac.pbm" "$made/p1.pbm" || fail "pic.hqx: the picture differs ($lines)"
# --info names the BinHex and the picture inside, from the same examination;
# standard input is examined like a file: a container there is no picture.
info=$(run --info "$made/pic.hqx") || fail "--info pic.hqx: exit status $?"
grep -q '^container: a BinHex' <<<"$info" || fail "--info pic.hqx names no BinHex: $info"
grep -q '^member: p1.mac: a MacPaint picture' <<<"$info" || fail "--info pic.hqx names no picture: $info"
run --info "$made/pic.hqx" >/dev/null
[ -s "$work/stderr" ] && fail "--info pic.hqx says something on standard error: $(cat "$work/stderr")"
run -f pbm -o "$work/stdin.pbm" - <"$made/awkward.hfs" 2>/dev/null && fail "a volume on standard input: exit status 0"
[ -e "$work/stdin.pbm" ] && fail "a volume on standard input: a picture was written"

# An AppleDouble header "._Beside" with no name in it, and the file
# "Beside" that holds the picture: one picture, by the beside file's name.
mkdir -p "$work/double" "$work/double-out"
cp "$made/p4.mac" "$work/double/Beside"
/usr/bin/python3 - "$work/double/._Beside" <<'PY'
import struct, sys
finder = b"PNTGMPNT" + bytes(8)
header = struct.pack(">II16sH", 0x00051607, 0x00020000, bytes(16), 1)
header += struct.pack(">III", 9, len(header) + 12, len(finder)) + finder
open(sys.argv[1], "wb").write(header)
PY
lines=$(run -f pbm -d "$work/double-out" "$work/double/._Beside") || fail "AppleDouble: exit status $?"
cmp -s "$work/double-out/Beside.pbm" "$made/p4.pbm" || fail "AppleDouble: the picture differs ($lines)"
# Without the file beside it, the header is refused, and nothing written.
cp "$work/double/._Beside" "$work/double/._Gone"
run -f pbm "$work/double/._Gone" >/dev/null && fail "AppleDouble without its file: exit status 0"
grep -q "whose data fork is the file beside it" "$work/stderr" || fail "AppleDouble without its file: no message"
[ -e "$work/double/._Gone-pictures" ] && fail "AppleDouble without its file: a folder was made"

# A disk image given through its AppleDouble header: the header names the
# image beside it, a DiskCopy 4.2 image of the volume, whose pictures come out.
mkdir -p "$work/image" "$work/image-out"
/usr/bin/python3 - "$made/awkward.hfs" "$work/image/disk.image" "$work/image/._disk.image" <<'PY'
import struct, sys
volume = open(sys.argv[1], "rb").read()
checksum = 0
for i in range(0, len(volume), 2):
    checksum = (checksum + (volume[i] << 8 | volume[i + 1])) & 0xFFFFFFFF
    checksum = (checksum >> 1 | checksum << 31) & 0xFFFFFFFF
name = b"Awkward"
header = bytes([len(name)]) + name.ljust(63, b"\0")
header += struct.pack(">IIIIBBH", len(volume), 0, checksum, 0, 1, 0x22, 0x0100)
open(sys.argv[2], "wb").write(header + volume)
finder = b"dImgdCpy" + bytes(8)
double = struct.pack(">II16sH", 0x00051607, 0x00020000, bytes(16), 1)
double += struct.pack(">III", 9, len(double) + 12, len(finder)) + finder
open(sys.argv[3], "wb").write(double)
PY
lines=$(run -f pbm -d "$work/image-out" "$work/image/._disk.image") || fail "a disk image through its AppleDouble header: exit status $?"
check_lines "$lines" "$work/image-out"

# --list says "refused" for a file that conversion refuses: of type PNTG,
# its data fork a PNG.
listed=$(run --list "$made/refused.hfs") || fail "--list refused.hfs: exit status $?"
grep -qx $'Not a picture\tPNTG\tMPNT\t2008\trefused' <<<"$listed" || fail "--list: the PNG of type PNTG is not listed as refused ($listed)"
grep -qx $'Picture\tPNTG\tMPNT\t[0-9]*\tpicture' <<<"$listed" || fail "--list: the picture is not listed as one ($listed)"

# Two containers into one folder whose pictures have the same paths inside:
# each goes into a folder named after it, and every picture is written.
mkdir -p "$work/two"
lines=$(run -f pbm -d "$work/two" "$made/awkward.hfs" "$made/disk.hqx") || fail "two containers into one folder: exit status $?"
[ "$(grep -c " -> $work/two/" <<<"$lines")" -eq 24 ] || fail "two containers into one folder: not 24 pictures ($lines)"
for each in awkward disk; do
  cmp -s "$work/two/$each/Art/_CON.pbm" "$made/p4.pbm" || fail "two containers into one folder: $each/Art/_CON.pbm is not the picture"
done
[ -e "$work/two/Art" ] && fail "two containers into one folder: a picture went straight into the folder"
# A bare picture that would meet a container's picture moves the container's
# pictures into a folder named after it; the bare one keeps its name.
mkdir -p "$work/beside" "$work/beside-out"
cp "$made/p4.mac" "$work/beside/Untyped.mac"
run -f pbm -d "$work/beside-out" "$work/beside/Untyped.mac" "$made/awkward.hfs" >/dev/null || fail "a bare file and a member of one name: exit status $?"
cmp -s "$work/beside-out/Untyped.pbm" "$made/p4.pbm" || fail "a bare file and a member of one name: the bare file's picture is not Untyped.pbm"
cmp -s "$work/beside-out/awkward/Art/_CON.pbm" "$made/p4.pbm" || fail "a bare file and a member of one name: the container's pictures are not in awkward/"
[ -e "$work/beside-out/Art" ] && fail "a bare file and a member of one name: a member went straight into the folder"
# Two containers of one name still meet: said before anything is written.
mkdir -p "$work/again" "$work/again-out"
cp "$made/awkward.hfs" "$work/again/awkward.hfs"
run -f pbm -d "$work/again-out" "$made/awkward.hfs" "$work/again/awkward.hfs" >/dev/null
[ $? -eq 2 ] || fail "two containers of one name: exit status not 2"
grep -q "two inputs would both be written to .*awkward.hfs (.*) and .*awkward.hfs (.*); nothing written" "$work/stderr" || fail "two containers of one name: no message naming both"
[ -z "$(ls -A "$work/again-out")" ] || fail "two containers of one name: something was written"

# A volume cut short: the pictures whose data it no longer holds are lost,
# and the run fails, counting them.
mkdir -p "$work/cut-out"
head -c $(($(wc -c <"$made/awkward.hfs") * 2 / 5)) "$made/awkward.hfs" >"$work/cut.hfs"
run -v -f pbm -d "$work/cut-out" "$work/cut.hfs" >/dev/null
[ $? -eq 1 ] || fail "a cut volume: exit status not 1"
[ "$(grep -c "its data is not all in the container (see above); lost" "$work/stderr")" -eq 3 ] || fail "a cut volume: not three pictures lost: $(cat "$work/stderr")"
grep -q "8 of 11 pictures converted into .*; 2 other files, 3 failed" "$work/stderr" || fail "a cut volume: the summary does not count the lost: $(cat "$work/stderr")"

# -o cannot take a container.
run -o "$work/one.png" "$made/awkward.hfs" >/dev/null && fail "-o with a container converted"
grep -q "give -d DIR, not -o" "$work/stderr" || fail "-o with a container: no message"

# A link where a folder goes is not followed, and what it names is untouched
# (a POSIX link: not under the emulator).
mkdir -p "$work/linked" "$work/elsewhere"
if [ -z "$runner" ]; then
  ln -s "$work/elsewhere" "$work/linked/Art"
  run -f pbm -d "$work/linked" "$made/awkward.hfs" >/dev/null && fail "a link in the way: exit status 0"
  grep -q "Art: exists and is not a folder" "$work/stderr" || fail "a link in the way: no message"
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "something was written through the link"
  [ -f "$work/linked/Untyped.pbm" ] || fail "a link in the way stopped the other pictures"

  # A folder and a file swapped for links, again and again, while the volume
  # is written into the folder, over and over: nothing lands outside it, and
  # what the links name is untouched.
  mkdir -p "$work/raced/Art" "$work/outside"
  echo precious >"$work/outside/victim"
  ln -s "$work/outside" "$work/raced/Art-link"
  : >"$work/raced/Untyped.pbm"
  ln -s "$work/outside/victim" "$work/raced/Untyped-link"
  /usr/bin/python3 - "$work/raced" <<'PY' &
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE, AT_FDCWD = 2, -100
folder = sys.argv[1]
pairs = [(os.path.join(folder, a).encode(), os.path.join(folder, b).encode())
         for a, b in (("Art", "Art-link"), ("Untyped.pbm", "Untyped-link"))]
end = time.monotonic() + 30
while time.monotonic() < end and not os.path.exists(os.path.join(folder, "..", "raced.stop")):
    for a, b in pairs:
        libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
PY
  swapper=$!
  written=0 met=0
  for _ in $(seq 1 40); do
    run -f pbm -d "$work/raced" "$made/awkward.hfs" >/dev/null
    written=$((written + $(grep -c " -> " "$work/stdout" 2>/dev/null || true)))
    met=$((met + $(grep -c "is not a folder\|symbolic link" "$work/stderr" 2>/dev/null || true)))
  done
  touch "$work/raced.stop"
  wait "$swapper"
  [ "$(ls -A "$work/outside")" = victim ] || fail "the link race: written outside the folder: $(ls -A "$work/outside")"
  [ "$(cat "$work/outside/victim")" = precious ] || fail "the link race: a file outside the folder was replaced"
  [ "$written" -gt 0 ] || fail "the link race: no picture was written at all"
  [ "$met" -gt 0 ] || fail "the link race: no run met a link; the race was not run"
fi

[ "$failed" -eq 0 ] && echo "mpconvert containers: all checks passed"
exit "$failed"
