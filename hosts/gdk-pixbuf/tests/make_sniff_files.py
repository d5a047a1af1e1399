# SPDX-License-Identifier: MIT
"""Files without a name's extension, for telling MacPaint pictures by their
content alone (shared-mime-info's magic, the loader's patterns):

  pictures/  FIXTURE.mac as it stands and in every form real files take:
             header versions 0, 2, 3 and 0x3f2effba; behind MacBinary I, II
             and III headers of type PNTG and of the types a transfer writes
             for a lost one (BINA, ????, blanks, zeros); behind a DOS-side
             prefix. Each holds FIXTURE.pbm's picture.
  containers/  FIXTURE.mac inside BinHex 4.0 and AppleSingle, and as the data
             fork beside an AppleDouble header (._picture beside picture).
  degenerate/  files that hold no picture data, told MacPaint by content or
             by name: empty.mac, a header alone, the first 100 bytes; and
             64 KiB of random bytes named .mac.
  others/    files of other formats, which nothing may take for MacPaint:
             PNG, JPEG, GIF, BMP, TIFF, ICO, PBM, PDF, ZIP, gzip, ELF, text,
             MacBinary files of other types, an empty file and random bytes.

    make_sniff_files.py FIXTURE.mac ELF OUT_DIR"""
import gzip
import io
import random
import sys
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
here = Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent.parent / "tools"))
sys.path.insert(0, str(here.parent.parent))
from macpaint_files import HEADER_BYTES, crc16, macbinary  # noqa: E402
from odd_files import dos_prefix  # noqa: E402
from PIL import Image  # noqa: E402


def with_version(stored, version):
    return version.to_bytes(4, "big") + stored[4:]


def pictures(stored):
    yield "bare-v0", stored
    for version in (2, 3, 0x3F2EFFBA):
        yield f"bare-v{version:x}", with_version(stored, version)
    for mb in (1, 2, 3):
        yield f"macbinary{mb}-pntg", macbinary(stored, b"PNTG", b"MPNT", mb)
        for name, lost in (("bina", b"BINA"), ("query", b"????"), ("blank", b"    "), ("zero", bytes(4))):
            yield f"macbinary{mb}-{name}", macbinary(stored, lost, b"MPNT", mb)
    yield "macbinary2-bina-v2", macbinary(with_version(stored, 2), b"BINA", b"????", 2)
    yield "dos-prefix-v0", dos_prefix() + stored
    yield "dos-prefix-v2", dos_prefix() + with_version(stored, 2)


def image_bytes(form, **options):
    picture = Image.new("RGB", (16, 16), (200, 40, 40))
    out = io.BytesIO()
    picture.save(out, form, **options)
    return out.getvalue()


def others(elf):
    for name, form in (("png", "PNG"), ("jpeg", "JPEG"), ("gif", "GIF"), ("bmp", "BMP"), ("tiff", "TIFF"),
                       ("ico", "ICO")):
        yield name, image_bytes(form)
    yield "pbm", b"P4\n16 16\n" + bytes(32)
    yield "pdf", (b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                  b"2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w") as archive:
        archive.writestr("notes.txt", "nothing to see\n" * 40)
    yield "zip", zipped.getvalue()
    yield "gzip", gzip.compress(b"nothing to see\n" * 40, mtime=0)
    yield "elf", Path(elf).read_bytes()[:65536]
    yield "text", b"A plain note of some length, with nothing of a picture in it.\n" * 30
    png = image_bytes("PNG")
    yield "macbinary2-text", macbinary(b"A note in a MacBinary file.\r" * 20, b"TEXT", b"ttxt", 2)
    # A PICT's data fork opens with 512 bytes an application may leave zero:
    # at 128 they look like a header of version 0.
    pict = bytes(HEADER_BYTES) + bytes.fromhex("0400 0000 0000 0010 0010 0011 02ff 0c00 fffe") + bytes(64)
    for mb in (1, 2, 3):
        yield f"macbinary{mb}-pict", macbinary(pict, b"PICT", b"ttxt", mb)
    yield "macbinary2-pict-png", macbinary(png + bytes(1024), b"PICT", b"ogle", 2)
    yield "macbinary3-appl", macbinary(bytes(range(256)) * 8, b"APPL", b"abcd", 3)
    yield "empty", b""
    rng = random.Random(29)
    for size in (100, 700, 3000, 65536):
        yield f"random-{size}", rng.randbytes(size)


BINHEX_CODES = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"


def binhex(name, file_type, creator, data):
    """A BinHex 4.0 file of one data fork: header, fork and CRCs, 0x90 kept
    by its run-length escape, six bits a character, 64 to a line."""
    header = bytes([len(name)]) + name + b"\0" + file_type + creator + bytes(2)
    header += len(data).to_bytes(4, "big") + bytes(4)
    stream = header + crc16(header).to_bytes(2, "big") + data + crc16(data).to_bytes(2, "big") + bytes(2)
    stream = stream.replace(b"\x90", b"\x90\x00")
    bits = int.from_bytes(stream, "big") << (-len(stream) * 8 % 6)
    count = (len(stream) * 8 + 5) // 6
    text = bytes(BINHEX_CODES[(bits >> (6 * (count - 1 - i))) & 63] for i in range(count))
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return b"(This file must be converted with BinHex 4.0)\r\r:" + b"\r".join(lines) + b":\r"


def apple_single(magic, name, file_type, creator, data):
    """An AppleSingle (or, with no data fork given, AppleDouble) file of
    version 2: the real name, the Finder's type and creator, the data fork."""
    finder_info = file_type + creator + bytes(24)
    entries = [(3, name), (9, finder_info)] + ([(1, data)] if data is not None else [])
    at = 26 + 12 * len(entries)
    head = magic.to_bytes(4, "big") + (0x00020000).to_bytes(4, "big") + bytes(16) + len(entries).to_bytes(2, "big")
    body = b""
    for entry_id, content in entries:
        head += entry_id.to_bytes(4, "big") + (at + len(body)).to_bytes(4, "big") + len(content).to_bytes(4, "big")
        body += content
    return head + body


def containers(stored):
    yield "binhex.hqx", binhex(b"picture", b"PNTG", b"MPNT", stored)
    yield "applesingle", apple_single(0x00051600, b"picture", b"PNTG", b"MPNT", stored)
    yield "._picture", apple_single(0x00051607, b"picture", b"PNTG", b"MPNT", None)
    yield "picture", stored


def degenerate(stored):
    yield "empty.mac", b""
    yield "header-alone", stored[:HEADER_BYTES]
    yield "first-100-bytes.mac", stored[:100]
    yield "random.mac", random.Random(28).randbytes(65536)


def make(fixture, elf, out_dir):
    stored = Path(fixture).read_bytes()
    for folder, files in (("pictures", pictures(stored)), ("others", others(elf)), ("degenerate", degenerate(stored)),
                          ("containers", containers(stored))):
        where = Path(out_dir) / folder
        where.mkdir(parents=True, exist_ok=True)
        for name, data in files:
            (where / name).write_bytes(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    make(*sys.argv[1:])
