# SPDX-License-Identifier: MIT
"""Odd MacPaint files for the hosts' tests, made from a committed fixture:

  lost-type.bin   behind a MacBinary II header whose type code was lost (BINA)
  prefixed.mac    behind a 128-byte prefix that is neither MacBinary nor zeros
  one-stream.mac  the picture packed as one continuous stream, runs crossing
                  the line ends
  cut-off.mac     the fixture cut inside its data
  refused.png     a PNG signature and little else

    odd_files.py FIXTURE.mac FIXTURE.pbm OUT_DIR

The MacBinary header and the one-stream packer are mpconvert's test makers'
(samplehost/tests/make_odd_files.py), so that every host is tested on the
same kinds of file."""
import importlib.util
import sys
import zlib
from pathlib import Path

_makers_source = importlib.util.spec_from_file_location(
    "make_odd_files", Path(__file__).resolve().parent.parent / "samplehost" / "tests" / "make_odd_files.py")
makers = importlib.util.module_from_spec(_makers_source)
_makers_source.loader.exec_module(makers)

HEADER_BYTES = 512


def dos_prefix():
    """128 bytes shaped like a small DOS program: no MacBinary, no zeros,
    and no 'P' at 65, which would send the module past 128 bytes itself."""
    stub = bytearray(b"MZ\x80\x00\x01\x00\x00\x00\x04\x00" + bytes(range(0x21, 0x21 + 118)))
    stub[65] = 0x42
    return bytes(stub)


def make(fixture_mac, fixture_pbm, out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    stored = Path(fixture_mac).read_bytes()
    raster = makers.raster_of(Path(fixture_pbm).read_bytes())
    (out / "lost-type.bin").write_bytes(makers.macbinary(stored, "BINA", "MPNT", 2, 0))
    (out / "prefixed.mac").write_bytes(dos_prefix() + stored)
    (out / "one-stream.mac").write_bytes(stored[:HEADER_BYTES] + makers.packbits_one_stream(raster))
    (out / "cut-off.mac").write_bytes(stored[:HEADER_BYTES + (len(stored) - HEADER_BYTES) // 2])
    ihdr = b"IHDR" + (1).to_bytes(4, "big") * 2 + b"\x08\x00\x00\x00\x00"
    png = b"\x89PNG\r\n\x1a\n" + (13).to_bytes(4, "big") + ihdr + zlib.crc32(ihdr).to_bytes(4, "big")
    (out / "refused.png").write_bytes(png)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    make(*sys.argv[1:])
