#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mpconvert over containers that ask for more than they hold: peak memory
# (by /usr/bin/time -v) stays under 512 MB for a 1,000 MB input (a sparse
# file) and for a 256 MiB HFS volume whose files' extents overlap, each
# claiming the volume many times over; and a volume cut short fails the
# run, naming the pictures it lost, where it once counted them as other
# files and exited 0; and a nesting past the depth read is named. Each
# container is opened once, from its planning to its conversion, but one
# past what the planning pass may hold, which is opened again; and many
# containers need no more file descriptors than a few.
# Usage: container_limits_test.sh MADE WORK MPCONVERT
set -uo pipefail
made=$1 work=$2 mpconvert=$3
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
# hfsutils keeps its current volume in $HOME/.hcwd: a home of its own, so
# that this test and others running beside it never swap volumes.
export HOME=$work
limitKb=$((512 * 1000))

peak() { # NAME ARGS...: runs mpconvert, prints its status and peak RSS in KiB
  local name=$1
  shift
  /usr/bin/time -v -o "$name.time" "$mpconvert" "$@" >"$name.out" 2>"$name.err"
  local status=$?
  local kb
  kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$name.time")
  echo "$name: status $status, peak ${kb:-?} KiB"
  [ -n "$kb" ] && [ "$kb" -lt "$limitKb" ] || fail "$name: peak ${kb:-?} KiB, not under $limitKb"
}

truncate -s 1000M big.bin
mkdir -p out-big
peak big big.bin -d out-big

# 256 MiB of HFS, every picture's data fork made of three extents that
# overlap and cover the volume, each claiming 96 MiB of it: gathered once
# within what one input may use, then refused.
truncate -s 256M overlap.hfs
hformat -l Overlap overlap.hfs >/dev/null || fail "hformat"
for i in 1 2 3 4 5 6; do
  hcopy -r "$made/p$i.mac" ":Pic$i" && hattrib -t PNTG -c MPNT ":Pic$i" || fail "hcopy"
done
humount >/dev/null
/usr/bin/python3 - overlap.hfs <<'PY' || fail "patching the volume"
import struct, sys
path = sys.argv[1]
with open(path, "r+b") as f:
    mdb = bytearray(f.read(1536))[1024:]
    blocks = struct.unpack(">H", mdb[18:20])[0]
    block_bytes = struct.unpack(">I", mdb[20:24])[0]
    first = struct.unpack(">H", mdb[28:30])[0] * 512
    cat_start = struct.unpack(">H", mdb[150:152])[0]
    cat_bytes = struct.unpack(">I", mdb[146:150])[0]
    at = first + cat_start * block_bytes
    f.seek(at)
    catalog = bytearray(f.read(cat_bytes))
    patched = 0
    for i in range(1, 7):
        key = bytes([4]) + b"Pic%d" % i
        pos = catalog.find(key)
        while pos >= 0:
            start = pos - 6
            data = start + ((1 + catalog[start] + 1) & ~1)
            if catalog[data] == 2:
                half = blocks // 2
                struct.pack_into(">HHHHHH", catalog, data + 74, 0, 1, 0, blocks, half, blocks - half)
                claim = blocks * block_bytes * 3 // 8
                struct.pack_into(">II", catalog, data + 26, claim, claim)
                patched += 1
                break
            pos = catalog.find(key, pos + 1)
    f.seek(at)
    f.write(catalog)
    sys.exit(0 if patched == 6 else 1)
PY
mkdir -p out-overlap
peak overlap overlap.hfs -d out-overlap
grep -q "share allocation blocks\|overlap" overlap.err || fail "overlap: the overlapping extents were not said"

# A cut volume: the pictures past the cut are lost, and the run fails.
head -c 200000 "$made/awkward.hfs" >cut.hfs
mkdir -p out-cut
"$mpconvert" cut.hfs -d out-cut >cut.out 2>cut.err
status=$?
[ "$status" -ne 0 ] || fail "cut: exit 0 with pictures lost"
grep -q "; lost$" cut.err || fail "cut: no picture named lost: $(cat cut.err)"

# Seven DiskCopy headers around a volume: the seventh is past the depth
# that is read, and the limit is named.
/usr/bin/python3 - "$made/awkward.hfs" nested.img <<'PY' || fail "making the nested images"
import struct, sys
data = open(sys.argv[1], "rb").read()
def checksum(b):
    total = 0
    for (word,) in struct.iter_unpack(">H", b[: len(b) // 2 * 2]):
        total = (total + word) & 0xFFFFFFFF
        total = (total >> 1 | total << 31) & 0xFFFFFFFF
    return total
for level in range(7):
    header = bytearray(84)
    header[0] = 4
    header[1:5] = b"Disk"
    struct.pack_into(">II", header, 64, len(data), 0)
    struct.pack_into(">I", header, 72, checksum(data) if level == 0 else 0)
    header[80], header[81] = 1, 0x22
    struct.pack_into(">H", header, 82, 0x0100)
    data = bytes(header) + data
open(sys.argv[2], "wb").write(data)
PY
"$mpconvert" --list nested.img >nested.out 2>nested.err && fail "nested: --list exit 0 past the depth"
grep -q "containers are read 6 deep" nested.err || fail "nested: the depth is not named: $(cat nested.err)"

# A volume of 140 MB of other data, past what planning holds, is opened
# again when it is converted; the containers after it, once (by strace).
truncate -s 200M held.hfs
hformat -l Held held.hfs >/dev/null || fail "hformat held"
head -c 140000000 /dev/zero >filler
{ hcopy -r filler :Filler && hcopy -r "$made/p2.mac" :Pic && hattrib -t PNTG -c MPNT :Pic; } || fail "hcopy held"
humount >/dev/null
rm -f filler
mkdir -p out-held
# (The leak check of a sanitized build cannot run under ptrace.)
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -e trace=open,openat -o held.strace "$mpconvert" -f pbm -d out-held held.hfs "$made/pic.hqx" \
  "$made/awkward.hfs" >held.out 2>held.err || fail "held: exit status $?: $(cat held.err)"
for opened in held.hfs:2 pic.hqx:1 awkward.hfs:1; do
  count=$(grep -c "/${opened%:*}\"\\|\"${opened%:*}\"" held.strace)
  [ "$count" -eq "${opened#*:}" ] || fail "held: ${opened%:*} opened $count times, not ${opened#*:}"
done
cmp -s out-held/Pic.pbm "$made/p2.pbm" || fail "held: the picture of the volume opened again differs"
cmp -s out-held/p1.mac.pbm "$made/p1.pbm" || fail "held: the BinHex picture differs"
[ "$(grep -c ' -> ' held.out)" -eq 14 ] || fail "held: not 14 pictures: $(cat held.out)"
rm -f held.hfs

# Sixty containers held at once, with room for sixteen file descriptors.
mkdir -p many out-many
for i in $(seq 1 60); do cp "$made/pic.hqx" "many/c$i.hqx"; done
(ulimit -n 16 && exec "$mpconvert" -f pbm -d out-many many/*.hqx) >many.out 2>many.err || fail "many: exit status $?: $(head -3 many.err)"
[ "$(find out-many -name p1.mac.pbm | wc -l)" -eq 60 ] || fail "many: not 60 pictures"
cmp -s out-many/c60/p1.mac.pbm "$made/p1.pbm" || fail "many: c60's picture differs"

exit "$failed"
