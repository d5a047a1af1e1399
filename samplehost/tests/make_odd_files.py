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
"""
import random
import sys

MACBINARY_NAME = b"Caf\x8e"  # "Cafe" with an acute e, in Mac Roman


def crc16(data):
    """CRC-16 with the polynomial 0x1021 from 0, as MacBinary II stores it."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def code(text):
    """A four-byte type or creator code; "zeros" for a lost one."""
    return bytes(4) if text == "zeros" else text.encode("latin-1")


def padded(data):
    return data + bytes(-len(data) % 128)


def macbinary(data, file_type, creator, version, resource_bytes):
    header = bytearray(128)
    header[1] = len(MACBINARY_NAME)
    header[2:2 + len(MACBINARY_NAME)] = MACBINARY_NAME
    header[65:69] = code(file_type)
    header[69:73] = code(creator)
    header[83:87] = len(data).to_bytes(4, "big")
    header[87:91] = resource_bytes.to_bytes(4, "big")
    header[91:99] = bytes.fromhex("a0b1c2d3a0b1c2d4")  # creation and modification dates
    if version >= 2:
        if version == 3:
            header[102:106] = b"mBIN"
        header[122] = 130 if version == 3 else 129
        header[123] = 129
        header[124:126] = crc16(header[:124]).to_bytes(2, "big")
    resource = bytes((i * 7) & 0xFF for i in range(resource_bytes))
    return bytes(header) + padded(data) + (padded(resource) if resource_bytes else b"")


def raster_of(pbm):
    magic, size, rest = pbm.split(b"\n", 2)
    if magic != b"P4" or size != b"576 720" or len(rest) != 72 * 720:
        sys.exit("one-stream: want a binary 576 x 720 PBM")
    return rest


def packbits_one_stream(data):
    """PackBits over the whole stream: a run may begin in one line and end in
    a later one. Never the count 0x80."""
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 128:
            run += 1
        if run >= 2:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128 and not (i + 1 < len(data) and data[i] == data[i + 1]):
            i += 1
        out += bytes([i - start - 1]) + data[start:i]
    return bytes(out)


# A DOS .COM program of the kind some Mac-to-PC tools put before a file:
# mov ah, 9; mov dx, 0x10b; int 0x21 (print the text); mov ax, 0x4c00;
# int 0x21 (exit); the text ends in '$'.
DOS_STUB = bytes.fromhex("b409ba0b01cd21b8004ccd21") + b"This is a Macintosh picture.\r\n$"


def prefixed(kind, data):
    prefix = bytes(128) if kind == "zeros" else DOS_STUB + bytes(128 - len(DOS_STUB))
    assert prefix[65] != ord("P"), "the module would take the prefix for MacBinary"
    return prefix + data


def line_ends(data, start=512):
    """The offset of each line's last run: (offset of its count byte) per line."""
    ends, at = [], start
    for _ in range(720):
        written = 0
        while written < 72:
            last = at
            count = data[at]
            at += 1
            if count < 0x80:
                at += count + 1
                written += count + 1
            else:
                at += 1
                written += 129 if count == 0x80 else 257 - count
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


def main(argv):
    if len(argv) >= 6 and argv[1] == "macbinary":
        data = open(argv[2], "rb").read()
        resource_bytes = int(argv[7]) if len(argv) > 7 else 0
        made = macbinary(data, argv[4], argv[5], int(argv[6]), resource_bytes)
        open(argv[3], "wb").write(made)
    elif len(argv) == 4 and argv[1] == "one-stream":
        header = (2).to_bytes(4, "big") + bytes(508)
        raster = raster_of(open(argv[2], "rb").read())
        open(argv[3], "wb").write(header + packbits_one_stream(raster))
    elif len(argv) == 5 and argv[1] == "prefix":
        open(argv[4], "wb").write(prefixed(argv[2], open(argv[3], "rb").read()))
    elif len(argv) >= 5 and argv[1] == "damaged":
        made = damaged(open(argv[2], "rb").read(), [int(n) for n in argv[4:]])
        open(argv[3], "wb").write(made)
    elif len(argv) == 5 and argv[1] == "random":
        open(argv[4], "wb").write(random.Random(int(argv[3])).randbytes(int(argv[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
