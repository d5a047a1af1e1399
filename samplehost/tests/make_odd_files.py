#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the odd files of mpconvert's identification tests.

  make_odd_files.py macbinary DATA OUT TYPE CREATOR VERSION [RESOURCE_BYTES]
      DATA in a MacBinary file: VERSION 1 (no CRC), 2 or 3, the name
      "Caf\\x8e" (Mac Roman), the data fork padded to 128 bytes, and a
      resource fork of RESOURCE_BYTES (0 by default) after it.
  make_odd_files.py one-stream PBM OUT
      The 576 x 720 raster of a binary PBM packed as one PackBits stream,
      as some converters write it, so that runs go on across line ends,
      behind a MacPaint header of version 2.
"""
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


def padded(data):
    return data + bytes(-len(data) % 128)


def macbinary(data, file_type, creator, version, resource_bytes):
    header = bytearray(128)
    header[1] = len(MACBINARY_NAME)
    header[2:2 + len(MACBINARY_NAME)] = MACBINARY_NAME
    header[65:69] = file_type.encode("ascii")
    header[69:73] = creator.encode("ascii")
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
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
