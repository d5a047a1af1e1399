# SPDX-License-Identifier: MIT
"""Containers made from their on-disk formats, for the plugin's tests: BinHex
4.0, AppleSingle and AppleDouble, and a 400K MFS volume, which holds several
files. No tool of Debian 13 writes these, so the tests make them; where
macutils' hexbin is installed, a test reads the BinHex back with it."""
import struct

from macpaint_files import crc16

BINHEX_ALPHABET = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"


def binhex(name, data, file_type=b"PNTG", creator=b"MPNT", resource=b""):
    """BinHex 4.0 of one file, its runs of three or more packed with 0x90."""
    stream = bytearray()
    header = bytes([len(name)]) + name + b"\0" + file_type + creator + b"\0\0" + \
        struct.pack(">II", len(data), len(resource))
    for part in (header, data, resource):
        stream += part + struct.pack(">H", crc16(part))
    packed = bytearray()
    at = 0
    while at < len(stream):
        byte = stream[at]
        run = 1
        while at + run < len(stream) and stream[at + run] == byte and run < 255:
            run += 1
        packed.append(byte)
        if byte == 0x90:
            packed.append(0)
        if run >= 3:
            packed += bytes([0x90, run])
        else:
            run = 1
        at += run
    bits = "".join(f"{byte:08b}" for byte in packed)
    bits += "0" * (-len(bits) % 6)
    sixes = bytes(BINHEX_ALPHABET[int(bits[i:i + 6], 2)] for i in range(0, len(bits), 6))
    body = b":" + sixes + b":"
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return b"(This file must be converted with BinHex 4.0)\n" + b"\n".join(lines) + b"\n"


def applesingle(name, data, file_type=b"PNTG", creator=b"MPNT", double=False):
    """AppleSingle version 2 of one file; AppleDouble (double=True) is the
    header alone, whose data fork is the file beside it."""
    finder_info = file_type + creator + bytes(8)
    parts = [(3, name), (9, finder_info), (2, b"")] + ([] if double else [(1, data)])
    out = bytearray(struct.pack(">II", 0x00051607 if double else 0x00051600, 0x00020000) + bytes(16))
    out += struct.pack(">H", len(parts))
    at = len(out) + 12 * len(parts)
    for entry_id, part in parts:
        out += struct.pack(">III", entry_id, at, len(part))
        at += len(part)
    for _, part in parts:
        out += part
    return bytes(out)


def mfs_volume(files):
    """A 400K MFS volume (391 blocks of 1024 bytes) of (name, type, data)."""
    blocks, block_bytes, dir_start, dir_sectors, first_block = 391, 1024, 4, 12, 16
    volume = bytearray(400 * 1024)
    chain = [0] * (blocks + 2)
    next_block = [2]

    def write_fork(fork):
        if not fork:
            return 0
        first = previous = 0
        for i in range(0, len(fork), block_bytes):
            block = next_block[0]
            next_block[0] += 1
            at = first_block * 512 + (block - 2) * block_bytes
            piece = fork[i:i + block_bytes]
            volume[at:at + len(piece)] = piece
            if previous:
                chain[previous] = block
            else:
                first = block
            previous = block
        chain[previous] = 1
        return first

    sector = at = 0
    for number, (name, file_type, data) in enumerate(files, 1):
        entry_bytes = (51 + len(name) + 1) & ~1
        if at + entry_bytes > 512:
            sector, at = sector + 1, 0
        e = (dir_start + sector) * 512 + at
        volume[e] = 0x80
        volume[e + 2:e + 10] = file_type + b"MPNT"
        allocated = -(-len(data) // block_bytes) * block_bytes
        struct.pack_into(">IHII", volume, e + 18, number, write_fork(data), len(data), allocated)
        volume[e + 50] = len(name)
        volume[e + 51:e + 51 + len(name)] = name
        at += entry_bytes
    m = 1024
    struct.pack_into(">H", volume, m, 0xD2D7)
    struct.pack_into(">HHHHIIHIH", volume, m + 12, len(files), dir_start, dir_sectors, blocks, block_bytes,
                     8192, first_block, len(files) + 1, blocks - (next_block[0] - 2))
    volume[m + 36:m + 41] = b"\x04Made"
    for i in range(blocks):
        value = chain[i + 2]
        o = m + 64 + i * 3 // 2
        if i % 2 == 0:
            volume[o] = value >> 4
            volume[o + 1] = (volume[o + 1] & 0x0F) | (value & 0xF) << 4
        else:
            volume[o] = (volume[o] & 0xF0) | value >> 8
            volume[o + 1] = value & 0xFF
    return bytes(volume)
