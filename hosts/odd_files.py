# SPDX-License-Identifier: MIT
"""Odd MacPaint files for the hosts' tests, made from a committed fixture:

  lost-type.bin   behind a MacBinary II header whose type code was lost (BINA)
  prefixed.mac    behind a 128-byte prefix that is neither MacBinary nor zeros
  one-stream.mac  the picture packed as one continuous stream, runs crossing
                  the line ends
  cut-off.mac     the fixture cut inside its data
  refused.png     a PNG signature and little else

    odd_files.py FIXTURE.mac FIXTURE.pbm OUT_DIR

The MacBinary header and the one-stream packer are the tree's library of test
files (tools/macpaint_files.py), which mpconvert's test makers use too, so that
every host is tested on the same kinds of file."""
import sys
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from macpaint_files import HEADER_BYTES, macbinary, pack_stream, raster_of_pbm  # noqa: E402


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
    raster = raster_of_pbm(Path(fixture_pbm).read_bytes())
    (out / "lost-type.bin").write_bytes(macbinary(stored, b"BINA", b"MPNT", 2))
    (out / "prefixed.mac").write_bytes(dos_prefix() + stored)
    (out / "one-stream.mac").write_bytes(stored[:HEADER_BYTES] + pack_stream(raster))
    (out / "cut-off.mac").write_bytes(stored[:HEADER_BYTES + (len(stored) - HEADER_BYTES) // 2])
    ihdr = b"IHDR" + (1).to_bytes(4, "big") * 2 + b"\x08\x00\x00\x00\x00"
    png = b"\x89PNG\r\n\x1a\n" + (13).to_bytes(4, "big") + ihdr + zlib.crc32(ihdr).to_bytes(4, "big")
    (out / "refused.png").write_bytes(png)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    make(*sys.argv[1:])
