#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the odd files of mpconvert's identification tests.

  make_odd_files.py macbinary DATA OUT TYPE CREATOR VERSION [RESOURCE_BYTES]
      DATA in a MacBinary file: VERSION 1 (no CRC), 2 or 3, the name
      "Caf\\x8e" (Mac Roman), the data fork padded to 128 bytes, and a
      resource fork of RESOURCE_BYTES (0 by default) after it. A TYPE or
      CREATOR of "zeros" is four zero bytes, as a lost type code is.
  make_odd_files.py one-stream PBM OUT
      The 576 x 720 raster of a binary PBM packed as one PackBits stream,
      as some converters write it, so that runs go on across line ends,
      behind a MacPaint header of version 2.
  make_odd_files.py prefix KIND MAC OUT
      MAC behind a 128-byte prefix that is no MacBinary header: KIND zeros,
      or stub, a small DOS-side x86 program that prints a line and exits.
  make_odd_files.py damaged MAC OUT LINE...
      MAC, packed line by line, with the last run of each LINE (from 1), a
      repeat, made one byte longer: the run crosses the line end, and the
      module's reading drops the byte, so the picture stays the same.
  make_odd_files.py random BYTES SEED OUT
      BYTES pseudo-random bytes.
  make_odd_files.py applesingle DATA OUT
      DATA as the data fork of a version 2 AppleSingle file, named "Pic":
      a container of one file.
  make_odd_files.py applesingle DATA OUT NAME CREATOR
      The same named NAME, of type PNTG and creator CREATOR, both given
      escaped as in Python ("a\\x00b"), so that any byte can be passed.
  make_odd_files.py transfer KIND MAC OUT
      MAC as a transfer leaves it: behind zeros-N or text-N bytes (text-N-
      macbinary: before a MacBinary header of it), or converted: cr-crlf,
      lf-crlf, crlf-lf, cr-lf, lf-cr, or 7bit.

The files are made with the tree's library of test files,
tools/macpaint_files.py."""
import random
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools"))
from macpaint_files import (HEADER_BYTES, LINE_BYTES, LINES, macbinary, macpaint_header,  # noqa: E402
                            pack_stream, raster_of_pbm, walk_runs)


def code(text):
    """A four-byte type or creator code; "zeros" for a lost one."""
    return bytes(4) if text == "zeros" else text.encode("latin-1")


def escaped(text):
    """Bytes from a Python-escaped argument ("a\\x00b"), for names no shell passes."""
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def raster_of(pbm):
    try:
        return raster_of_pbm(pbm)
    except ValueError:
        sys.exit("one-stream: want a binary 576 x 720 PBM")


# A DOS .COM program of the kind some Mac-to-PC tools put before a file:
# mov ah, 9; mov dx, 0x10b; int 0x21 (print the text); mov ax, 0x4c00;
# int 0x21 (exit); the text ends in '$'.
DOS_STUB = bytes.fromhex("b409ba0b01cd21b8004ccd21") + b"This is a Macintosh picture.\r\n$"


def prefixed(kind, data):
    prefix = bytes(128) if kind == "zeros" else DOS_STUB + bytes(128 - len(DOS_STUB))
    assert prefix[65] != ord("P"), "the module would take the prefix for MacBinary"
    return prefix + data


def line_ends(data, start=HEADER_BYTES):
    """The offset of each line's last run (of its count byte), the data
    read line by line."""
    ends, runs = [], walk_runs(data, start)
    for _ in range(LINES):
        written = 0
        while written < LINE_BYTES:
            last, _, length = next(runs)
            written += length
        ends.append(last)
    return ends


def damaged(data, lines):
    out = bytearray(data)
    ends = line_ends(data)
    for line in lines:
        at = ends[line - 1]
        if not 0x81 < out[at] <= 0xFF:
            sys.exit("damaged: line %d does not end in a repeat run" % line)
        out[at] -= 1  # one copy more: past byte 72
    return bytes(out)


TEXT = b"Downloaded from the picture archive. Mail gateway: 7-bit clean.\r\n"


def transferred(kind, data):
    """The file as a transfer leaves it: behind a prefix (zeros-N, text-N,
    text-N-macbinary), through a text-mode conversion, a 7-bit channel."""
    if kind.startswith("zeros-"):
        return bytes(int(kind[6:])) + data
    if kind.startswith("text-"):
        count = int(kind.split("-")[1])
        prefix = (TEXT * (count // len(TEXT) + 1))[:count]
        if kind.endswith("-macbinary"):
            data = macbinary(data, b"PNTG", b"MPNT", 2, b"")
        return prefix + data
    conversions = {"cr-crlf": (b"\r", b"\r\n"), "lf-cr": (b"\n", b"\r"), "cr-lf": (b"\r", b"\n"),
                   "crlf-lf": (b"\r\n", b"\n"), "lf-crlf": (b"\n", b"\r\n")}
    if kind in conversions:
        return data.replace(*conversions[kind])
    if kind == "7bit":
        return bytes(b & 0x7F for b in data)
    sys.exit("unknown transfer " + kind)


def applesingle(data, name=b"Pic", creator=None):
    entries = [(3, name), (1, data)]  # the real name, then the data fork
    if creator is not None:
        entries.append((9, b"PNTG" + creator + bytes(24)))  # Finder info
    header = struct.pack(">II16sH", 0x00051600, 0x00020000, bytes(16), len(entries))
    offset, body = len(header) + 12 * len(entries), b""
    for kind, content in entries:
        header += struct.pack(">III", kind, offset + len(body), len(content))
        body += content
    return header + body


def main(argv):
    if len(argv) >= 6 and argv[1] == "macbinary":
        data = open(argv[2], "rb").read()
        resource_bytes = int(argv[7]) if len(argv) > 7 else 0
        resource = bytes((i * 7) & 0xFF for i in range(resource_bytes))
        made = macbinary(data, code(argv[4]), code(argv[5]), int(argv[6]), resource)
        open(argv[3], "wb").write(made)
    elif len(argv) == 4 and argv[1] == "one-stream":
        raster = raster_of(open(argv[2], "rb").read())
        open(argv[3], "wb").write(macpaint_header(2) + pack_stream(raster))
    elif len(argv) == 5 and argv[1] == "prefix":
        open(argv[4], "wb").write(prefixed(argv[2], open(argv[3], "rb").read()))
    elif len(argv) >= 5 and argv[1] == "damaged":
        made = damaged(open(argv[2], "rb").read(), [int(n) for n in argv[4:]])
        open(argv[3], "wb").write(made)
    elif len(argv) == 5 and argv[1] == "transfer":
        open(argv[4], "wb").write(transferred(argv[2], open(argv[3], "rb").read()))
    elif len(argv) == 4 and argv[1] == "applesingle":
        open(argv[3], "wb").write(applesingle(open(argv[2], "rb").read()))
    elif len(argv) == 6 and argv[1] == "applesingle":
        name, creator = (escaped(text) for text in argv[4:6])
        open(argv[3], "wb").write(applesingle(open(argv[2], "rb").read(), name, creator))
    elif len(argv) == 5 and argv[1] == "random":
        open(argv[4], "wb").write(random.Random(int(argv[3])).randbytes(int(argv[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
