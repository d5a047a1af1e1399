# SPDX-License-Identifier: MIT
"""Odd MacPaint files for the hosts' tests, made from a committed fixture:

  lost-type.bin   behind a MacBinary II header whose type code was lost (BINA)
  prefixed.mac    behind a 128-byte prefix that is neither MacBinary nor zeros
  one-stream.mac  the picture packed as one continuous stream, runs crossing
                  the line ends
  cut-off.mac     the fixture cut inside its data
  refused.png     a PNG signature and little else

    odd_files.py FIXTURE.mac FIXTURE.pbm OUT_DIR

Each is what people have, not what MacPaint wrote; the tests compare the
hosts' pictures with mpconvert's (and the one stream with netpbm's)."""
import sys
import zlib
from pathlib import Path

HEADER_BYTES = 512
LINE_BYTES = 72
LINES = 720


def crc16_xmodem(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def macbinary_header(name, type_code, data_length):
    """A MacBinary II header with its CRC."""
    h = bytearray(128)
    name = name.encode()[:63]
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69] = type_code
    h[69:73] = b"MPNT"
    h[83:87] = data_length.to_bytes(4, "big")
    h[122] = h[123] = 129
    h[124:126] = crc16_xmodem(bytes(h[:124])).to_bytes(2, "big")
    return bytes(h)


def dos_prefix():
    """128 bytes shaped like a small DOS program: no MacBinary, no zeros,
    and no 'P' at 65, which would send the module past 128 bytes itself."""
    stub = bytearray(b"MZ\x80\x00\x01\x00\x00\x00\x04\x00" + bytes(range(0x21, 0x21 + 118)))
    stub[65] = 0x42
    return bytes(stub)


def pack_stream(raster):
    """PackBits over the whole raster as one stream: runs go on across the
    line ends, as some converters packed it."""
    out = bytearray()
    i, n = 0, len(raster)
    while i < n:
        run = 1
        while i + run < n and run < 128 and raster[i + run] == raster[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, raster[i]])
            i += run
            continue
        start = i
        while i < n and i - start < 128:
            if i + 2 < n and raster[i] == raster[i + 1] == raster[i + 2]:
                break
            i += 1
        out += bytes([i - start - 1]) + raster[start:i]
    return bytes(out)


def pbm_raster(path):
    data = Path(path).read_bytes()
    return data[len(data) - LINES * LINE_BYTES:]


def make(fixture_mac, fixture_pbm, out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    stored = Path(fixture_mac).read_bytes()
    header = stored[:HEADER_BYTES]
    (out / "lost-type.bin").write_bytes(macbinary_header("picture", b"BINA", len(stored)) + stored)
    (out / "prefixed.mac").write_bytes(dos_prefix() + stored)
    (out / "one-stream.mac").write_bytes(header + pack_stream(pbm_raster(fixture_pbm)))
    (out / "cut-off.mac").write_bytes(stored[:HEADER_BYTES + (len(stored) - HEADER_BYTES) // 2])
    ihdr = b"IHDR" + (1).to_bytes(4, "big") * 2 + b"\x08\x00\x00\x00\x00"
    png = b"\x89PNG\r\n\x1a\n" + (13).to_bytes(4, "big") + ihdr + zlib.crc32(ihdr).to_bytes(4, "big")
    (out / "refused.png").write_bytes(png)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    make(*sys.argv[1:])
