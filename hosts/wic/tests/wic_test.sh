#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WIC codec as Windows programs meet it, under wine, in a fresh wine
# prefix made for this run and removed after it:
#  1. regsvr32 registers macpaint_wic.dll; the registry then differs from
#     before by exactly the keys and values the codec documents;
#  2. wic_test_host, through WIC alone, decodes the fixtures and odd files made
#     here (MacBinary I to III with kept or lost type codes, 128-byte prefixes,
#     one stream, a cut file) into their rasters, refuses what is no MacPaint
#     picture, and checks CopyPixels, the other formats and failing streams;
#  3. regsvr32 /u unregisters it: the registry is again as before, and WIC
#     no longer lists or uses the codec.
#
#   wic_test.sh WORK BIN_DIR SOURCE_DIR WINE_RUN PYTHON
set -euo pipefail
work=$1 bin=$2 src=$3 wine_run=$4 python=$5
fixtures=$src/tests/fixtures
rm -rf "$work"
mkdir -p "$work/files" "$work/registry"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/macpaint-wic-prefix.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
# Debian keeps the server off PATH, under the name wineserver64.
wineserver=true
for candidate in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wineserver=$candidate
    break
  fi
done
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true # this prefix's server alone
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
wine() {
  "$wine_run" "$@"
}

start=$(date +%s%N)
wine wineboot -i >/dev/null 2>&1
echo "fresh wine prefix: $((($(date +%s%N) - start) / 1000000)) ms"

# The odd files, and what each must decode into. Where the picture is the
# fixture's, its PBM; for the cut file, mpconvert's reading of it as stored,
# which is the module's own.
f=$work/files
odd() { "$python" "$src/hosts/mpconvert/tests/make_odd_files.py" "$@"; }
odd macbinary "$fixtures/text.mac" "$f/macbinary2-pntg.mac" PNTG MPNT 2
odd macbinary "$fixtures/ramp.mac" "$f/macbinary3-lost-type.mac" '????' MPNT 3 300
odd macbinary "$fixtures/sparse.mac" "$f/macbinary1-bina.mac" BINA '????' 1
head -c 128 /dev/zero | cat - "$fixtures/text.mac" >"$f/zero-prefix.mac"
"$python" -c 'import sys; sys.stdout.buffer.write(bytes([0x4D, 0x5A] + [(i * 37 + 11) % 251 + 1 for i in range(126)]))' |
  cat - "$fixtures/ramp.mac" >"$f/stub-prefix.mac"
odd one-stream "$fixtures/sparse.pbm" "$f/one-stream.mac"
head -c 3000 "$fixtures/text.mac" >"$f/cut.mac"
wine "$bin/mpconvert.exe" -f pbm -o "$f/cut.pbm" "$f/cut.mac" >/dev/null 2>&1 || true
# No MacPaint pictures, though WIC's pattern check offers the first two to
# the codec: random bytes after a zero header, a PICT after its 512-byte
# prefix; and text, which no pattern matches.
"$python" -c 'import random, sys; random.seed(23); sys.stdout.buffer.write(bytes(4) + random.randbytes(30000))' \
  >"$f/random.mac"
"$python" - "$f/picture.pct" <<'PICT'
import random, sys
random.seed(5)
# A PICT version 2: its 512-byte header, size, frame, version opcode, header
# opcode and clip region, then a long packed-bits opcode and the end.
body = (bytes.fromhex("0c00fffe0000004800000048000000000000000a000a00000000")
        + bytes.fromhex("001e0001000a00000000000a000a") + bytes.fromhex("009a")
        + random.randbytes(20000) + bytes.fromhex("00ff"))
picture = (len(body) + 10).to_bytes(2, "big") + bytes.fromhex("00000000000a000a001102ff") + body
open(sys.argv[1], "wb").write(bytes(512) + picture)
PICT
echo "not a picture at all" >"$f/text.mac"
# Header versions that real files carry besides 0 and 2, bare and behind a
# MacBinary header; the picture itself is the fixture's.
version() { "$python" -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(bytes.fromhex(sys.argv[2]) + d[4:])' "$@"; }
version "$fixtures/text.mac" 00000003 >"$f/version3.mac"
version "$fixtures/ramp.mac" 3f2effba >"$f/version-3f2effba.mac"
odd macbinary "$f/version3.mac" "$f/macbinary-version3.mac" PNTG MPNT 2
odd macbinary "$f/version-3f2effba.mac" "$f/macbinary-version-3f2effba.mac" '????' MPNT 3
# Wrappers: BinHex (macutils' binhex, as the container tests make it) and an
# AppleSingle file of data fork, name and Finder info.
(cd "$f" && cp "$fixtures/sparse.mac" sparse-data && binhex -d -t PNTG -c MPNT sparse-data >sparse.hqx)
"$python" - "$fixtures/ramp.mac" "$f/ramp.as" <<'SINGLE'
import struct, sys
data = open(sys.argv[1], "rb").read()
name = b"ramp"
finder = b"PNTGMPNT" + bytes(8)
entries = [(3, name), (9, finder), (1, data)]
offset = 26 + 12 * len(entries)
head = struct.pack(">IIx15sH", 0x00051600, 0x00020000, b"", len(entries))
table, body = b"", b""
for kind, payload in entries:
    table += struct.pack(">III", kind, offset + len(body), len(payload))
    body += payload
open(sys.argv[2], "wb").write(head + table + body)
SINGLE
# Degenerate files: none is a picture, and none may come out as a black one.
: >"$f/empty.mac"
head -c 512 "$fixtures/text.mac" >"$f/header-alone.mac"
head -c 100 "$fixtures/text.mac" >"$f/hundred-bytes.mac"

cases=$f/cases.txt
{
  for name in ramp sparse text; do echo "picture $fixtures/$name.mac $fixtures/$name.pbm"; done
  echo "picture $f/macbinary2-pntg.mac $fixtures/text.pbm"
  echo "picture $f/macbinary3-lost-type.mac $fixtures/ramp.pbm"
  echo "picture $f/macbinary1-bina.mac $fixtures/sparse.pbm"
  echo "picture $f/zero-prefix.mac $fixtures/text.pbm"
  echo "picture $f/stub-prefix.mac $fixtures/ramp.pbm"
  echo "picture $f/one-stream.mac $fixtures/sparse.pbm"
  echo "picture $f/cut.mac $f/cut.pbm"
  echo "picture $f/version3.mac $fixtures/text.pbm"
  echo "picture $f/version-3f2effba.mac $fixtures/ramp.pbm"
  echo "picture $f/macbinary-version3.mac $fixtures/text.pbm"
  echo "picture $f/macbinary-version-3f2effba.mac $fixtures/ramp.pbm"
  echo "picture $f/sparse.hqx $fixtures/sparse.pbm"
  echo "picture $f/ramp.as $fixtures/ramp.pbm"
  echo "unclaimed $f/empty.mac"
  echo "refused $f/header-alone.mac"
  echo "refused $f/hundred-bytes.mac"
  echo "refused $f/random.mac"
  echo "refused $f/picture.pct"
  echo "unclaimed $f/text.mac"
} >"$cases"

# The parts of the registry the codec may touch, as text.
r=$work/registry
export_registry() {
  local name=$1 key
  : >"$r/$name.txt"
  for key in 'HKLM\Software\Classes' 'HKCU\Software\Classes' \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer'; do
    rm -f "$r/export.reg"
    wine reg export "$key" "$r/export.reg" /y >/dev/null 2>&1 || continue
    iconv -f UTF-16LE -t UTF-8 "$r/export.reg" | tr -d '\r' | grep -v '^Windows Registry Editor' >>"$r/$name.txt"
  done
}
# What two exports differ by: the lines added and removed, each once.
registry_change() {
  diff "$r/$1.txt" "$r/$2.txt" | grep -E '^[<>] ' | sort -u || true
}

dll=$bin/macpaint_wic.dll
# A codec without the module beside it is not registered, and says why.
lonely=$work/lonely
mkdir -p "$lonely"
cp "$dll" "$bin/macpaint_finder.dll" "$lonely/"
export_registry before-lonely
if wine regsvr32 /s "$lonely/macpaint_wic.dll" >"$work/lonely.txt" 2>&1; then
  fail "regsvr32 registered a codec whose macpaint.dll is missing"
fi
grep -q 'macpaint.dll could not be loaded' "$work/lonely.txt" ||
  fail "registering without macpaint.dll did not name it: $(cat "$work/lonely.txt")"
export_registry after-lonely
[ -z "$(registry_change before-lonely after-lonely)" ] || fail "a failed registration left entries behind"
# Another program's content type for .pnt, which the codec must leave as it
# is, and keep the key for.
wine reg add 'HKCR\.pnt' /v "Content Type" /d image/x-another /f >/dev/null 2>&1
export_registry before
wine regsvr32 /s "$dll" || fail "regsvr32 macpaint_wic.dll exited with $?"
export_registry registered
registry_change before registered >"$r/written.txt"
echo "=== written by regsvr32 macpaint_wic.dll"
cat "$r/written.txt"
grep -q '^< ' "$r/written.txt" && fail "registering changed or removed entries that were there before"
# Every key the codec writes, and no other.
sed -n 's/^> \[\(.*\)\]$/\1/p' "$r/written.txt" | sed 's/^HKEY_LOCAL_MACHINE\\Software\\Classes\\//I' |
  sort >"$r/keys.txt"
clsid='CLSID\{FF9489B8-6A27-48CC-852E-D3DB6313369A}'
{
  for key in "$clsid" "$clsid\\Formats" "$clsid\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC905}" \
    "$clsid\\InprocServer32" "$clsid\\Patterns" "$clsid\\Patterns\\"{0,1,2,3,4,5,6,7,8,9,10} \
    'CLSID\{7ED96837-96F0-4812-B211-F13C24117ED3}\Instance\{FF9489B8-6A27-48CC-852E-D3DB6313369A}'; do
    echo "$key"
  done
  echo .mac
  echo .pntg
  for ext in .mac .pntg .pnt; do
    echo "$ext\\ShellEx"
    echo "$ext\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}"
  done
} | sort >"$r/keys-wanted.txt"
if ! diff -i "$r/keys-wanted.txt" "$r/keys.txt" >"$r/keys.diff"; then
  fail "the keys registered are not those documented:"
  cat "$r/keys.diff"
fi
grep -qiF '"ThreadingModel"="Both"' "$r/written.txt" || fail "no ThreadingModel Both"
grep -qiF '".mac"="picture"' "$r/written.txt" || fail "no KindMap entry for .mac"
# key_block EXPORT KEY: the values of one key in an export.
key_block() {
  awk -v key="[HKEY_LOCAL_MACHINE\\Software\\Classes\\$2]" '$0 == key {on = 1; next} /^\[/ {on = 0} on' "$r/$1.txt"
}
key_block registered .mac | grep -qF '"Content Type"="image/x-macpaint"' || fail "no content type for .mac"
key_block registered .pnt | grep -qF '"Content Type"="image/x-another"' ||
  fail "registering replaced another program's content type for .pnt"

echo "=== through WIC"
wine "$bin/wic_test_host.exe" registered "$cases" || fail "wic_test_host registered"

wine regsvr32 /u /s "$dll" || fail "regsvr32 /u macpaint_wic.dll exited with $?"
export_registry unregistered
registry_change before unregistered >"$r/left.txt"
if [ -s "$r/left.txt" ]; then
  fail "unregistering did not leave the registry as it was before:"
  cat "$r/left.txt"
fi
wine "$bin/wic_test_host.exe" unregistered "$fixtures/text.mac" || fail "wic_test_host unregistered"
[ $failed -eq 0 ] && echo "wic codec: all checks passed"
exit $failed
