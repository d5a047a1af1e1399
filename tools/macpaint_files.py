# SPDX-License-Identifier: MIT
"""The test files' library: what every Python maker of the tree writes
MacPaint files and fuzz inputs with.

  - the run rule (run_length, Run, literal, repeat, walk_runs): a count byte
    up to 0x7F copies count + 1 bytes; above, one byte is repeated 257 -
    count times, and 0x80 repeats it 129 times;
  - the packer (pack_runs, pack, pack_lines, pack_stream), per line as the
    module reads, or as one stream whose runs cross line ends;
  - the 512-byte header (macpaint_header);
  - MacBinary I, II and III (macbinary_header, macbinary) with the CRC-16;
  - the fuzz harness's input: its script codes, read from the harness's own
    header and source at run time (script_codes), and the script builder.

Users put this folder on sys.path (sys.path.insert(0, ".../tools")) and
import macpaint_files: the stdlib alone, Python 3.11 on."""
import ast
import functools
import re
import struct
from collections import namedtuple
from pathlib import Path
from types import SimpleNamespace

LINE_BYTES = 72
LINES = 720
RASTER_BYTES = LINE_BYTES * LINES
HEADER_BYTES = 512
MACBINARY_BYTES = 128
PBM_HEAD = b"P4\n576 720\n"
REPO = Path(__file__).resolve().parent.parent


# --- the run rule -------------------------------------------------------------

def run_length(count):
    """The bytes a run with this count byte gives."""
    if count <= 0x7F:
        return count + 1
    return 129 if count == 0x80 else 257 - count


class Run(namedtuple("Run", "count data")):
    """One run: its count byte and what follows it (the literal's bytes, or
    the one byte repeated)."""
    __slots__ = ()

    @property
    def packed(self):
        return bytes([self.count]) + self.data

    def output(self):
        return self.data if self.count <= 0x7F else self.data * run_length(self.count)


def literal(data):
    """A literal of 1 to 128 bytes."""
    assert 1 <= len(data) <= 128, len(data)
    return Run(len(data) - 1, bytes(data))


def repeat(value, length):
    """A run of 2 to 129 copies of one byte (129 is the count 0x80)."""
    assert 2 <= length <= 129, length
    return Run(0x80 if length == 129 else 257 - length, bytes([value]))


def packed(runs):
    return b"".join(run.packed for run in runs)


def walk_runs(data, at=0):
    """Walks packed data from offset `at` to its end: yields (offset of the
    count byte, count, bytes the run gives) for every count byte in data,
    the last run perhaps cut short by the end."""
    while at < len(data):
        count = data[at]
        yield at, count, run_length(count)
        at += 1 + (count + 1 if count <= 0x7F else 1)


# --- the packer -----------------------------------------------------------------

def pack_runs(data, shortest_repeat=2):
    """PackBits as a writer packs: a repeat for shortest_repeat to 128 equal
    bytes, literals of up to 128 bytes between. Never the count 0x80."""
    runs, i = [], 0
    while i < len(data):
        j = i
        while j < len(data) and data[j] == data[i] and j - i < 128:
            j += 1
        if j - i >= shortest_repeat:
            runs.append(repeat(data[i], j - i))
            i = j
            continue
        j = i
        while j < len(data) and j - i < 128:
            if j + shortest_repeat <= len(data) and data[j:j + shortest_repeat] == data[j:j + 1] * shortest_repeat:
                break
            j += 1
        runs.append(literal(data[i:j]))
        i = j
    return runs


def pack(data, shortest_repeat=2):
    return packed(pack_runs(data, shortest_repeat))


def pack_lines(raster):
    """The raster packed line by line, as the module reads: no run crosses a
    line end."""
    return b"".join(pack(raster[at:at + LINE_BYTES]) for at in range(0, len(raster), LINE_BYTES))


def pack_stream(raster):
    """The raster packed as one stream, as some converters write it: runs go
    on across line ends."""
    return pack(raster)


def raster_of_pbm(pbm):
    """The raster of a binary 576 x 720 PBM with the plain head netpbm
    writes; ValueError for any other."""
    if not pbm.startswith(PBM_HEAD) or len(pbm) != len(PBM_HEAD) + RASTER_BYTES:
        raise ValueError("want a binary 576 x 720 PBM")
    return pbm[len(PBM_HEAD):]


# --- the 512-byte header --------------------------------------------------------

def macpaint_header(version=0, patterns=b""):
    """The header: a 32-bit version (2 when the 38 8-byte fill patterns
    follow, 0 as pbmtomacp writes), the patterns, zeros to 512 bytes."""
    head = version.to_bytes(4, "big") + bytes(patterns)
    assert len(head) <= HEADER_BYTES
    return head + bytes(HEADER_BYTES - len(head))


# --- MacBinary --------------------------------------------------------------------

def crc16(data):
    """CRC-16 with the polynomial 0x1021 from 0, as MacBinary II stores it."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def _code(text):
    code = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    assert len(code) == 4, code
    return code


def macbinary_header(name, file_type, creator, data_bytes=0, resource_bytes=0, version=2, dates=bytes(8)):
    """A 128-byte MacBinary header. name: bytes, or text taken as UTF-8, cut
    to 63 bytes; file_type, creator: four bytes (or latin-1 text); dates:
    the 8 bytes of creation and modification. Version 1 has no version bytes
    and no CRC; 2 and 3 have both, and 3 the signature mBIN."""
    h = bytearray(MACBINARY_BYTES)
    name = (name.encode() if isinstance(name, str) else bytes(name))[:63]
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69] = _code(file_type)
    h[69:73] = _code(creator)
    h[83:87] = data_bytes.to_bytes(4, "big")
    h[87:91] = resource_bytes.to_bytes(4, "big")
    h[91:99] = dates
    if version >= 2:
        if version == 3:
            h[102:106] = b"mBIN"
        h[122] = 130 if version == 3 else 129
        h[123] = 129
        h[124:126] = crc16(h[:124]).to_bytes(2, "big")
    return bytes(h)


def padded(data):
    """Data padded with zeros to a whole 128-byte block, as MacBinary
    stores each fork."""
    return bytes(data) + bytes(-len(data) % MACBINARY_BYTES)


# The tests' usual name and dates: "Cafe" with an acute e in Mac Roman, a name
# outside ASCII as Mac users write them, and two dates.
TEST_NAME = b"Caf\x8e"
TEST_DATES = bytes.fromhex("a0b1c2d3a0b1c2d4")


def macbinary(data, file_type=b"PNTG", creator=b"MPNT", version=2, resource=b"", name=TEST_NAME, dates=TEST_DATES):
    """A whole MacBinary file: the header, the data fork and the resource
    fork (if any), each padded to 128 bytes."""
    header = macbinary_header(name, file_type, creator, len(data), len(resource), version, dates)
    return header + padded(data) + (padded(resource) if resource else b"")


# --- the fuzz harness's input ---------------------------------------------------------

def _harness_file(name):
    # Found by name anywhere under fuzz/, so that regrouping the folder does
    # not break the makers.
    found = sorted((REPO / "fuzz").rglob(name))
    if len(found) != 1:
        raise RuntimeError(f"macpaint_files: want one fuzz/**/{name}, found {len(found)}")
    return found[0]


def _without_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def _number(text):
    """The value of a C++ constant expression of integer literals (+ - * << |)."""
    text = re.sub(r"\b(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b", r"\1", text.strip())

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.BinOp):
            ops = {ast.Add: int.__add__, ast.Sub: int.__sub__, ast.Mult: int.__mul__, ast.LShift: int.__lshift__,
                   ast.BitOr: int.__or__}
            if type(node.op) in ops:
                return ops[type(node.op)](value(node.left), value(node.right))
        raise ValueError(f"macpaint_files: not a number: {text!r}")
    return value(ast.parse(text, mode="eval").body)


@functools.cache
def script_codes():
    """Every number of the host script's format as the harness has it: each
    enumerator and constant of fuzz/host_script.h by its C++ name (kOpRead,
    kHeadLongRun, Honest, kAnsPause...), and fault_counts, the harness's
    table of the counts a host gets wrong most often (host_script.cpp), which
    a fault count below 256 picks from."""
    header = _without_comments(_harness_file("host_script.h").read_text())
    codes = {}
    for body in re.findall(r"\benum\s+\w+(?:\s*:\s*\w+)?\s*\{([^}]*)\}", header):
        value = 0
        for item in filter(None, (part.strip() for part in body.split(","))):
            name, _, given = item.partition("=")
            if given:
                value = _number(given)
            codes[name.strip()] = value
            value += 1
    for name, given in re.findall(r"\bconstexpr\s+\w+\s+(\w+)\s*=\s*([^;]+);", header):
        codes[name] = _number(given)
    source = _without_comments(_harness_file("host_script.cpp").read_text())
    table = re.search(r"\bkCounts\s*\[\s*kFaultCounts\s*\]\s*=\s*\{([^}]*)\}", source)
    if not table:
        raise RuntimeError("macpaint_files: no table kCounts in host_script.cpp")
    codes["fault_counts"] = tuple(_number(item) for item in table.group(1).split(",") if item.strip())
    for name in ("kScriptOpCount", "kKinds", "kFaultCounts", "kAnsPause", "kHeadLongRun", "kHeadSeekMask"):
        if name not in codes:
            raise RuntimeError(f"macpaint_files: host_script.h has no {name}")
    if len(codes["fault_counts"]) != codes["kFaultCounts"]:
        raise RuntimeError("macpaint_files: kCounts is not kFaultCounts long")
    return SimpleNamespace(**codes)


def fault_count(count):
    """The 16-bit parameter of a read fault that picks `count` from the
    harness's table."""
    return script_codes().fault_counts.index(count)


def script(reads=(), ignored_seeks=None, ops=b"", section=b"\0\0", long_run=False):
    """A host script: the head (read faults as (kind, 16-bit parameter),
    a mask of ignored seeks, whether the input may run far past the end of
    the data), the section routine's answers, then the operations."""
    c = script_codes()
    assert len(reads) <= c.kHeadFaultCountMask
    head = len(reads)
    if long_run:
        head |= c.kHeadLongRun
    if ignored_seeks is not None:
        head |= c.kHeadSeekMask
    out = bytearray([head])
    for kind, param in reads:
        out += bytes([kind]) + struct.pack("<H", param)
    if ignored_seeks is not None:
        out += struct.pack("<I", ignored_seeks)
    out += section + bytes(ops)
    return bytes(out)


def pause_after(lines):
    """The answers of a read that pauses after `lines` lines: the scan-line
    routine's and the break's for each line, the last break pausing."""
    return b"\0\0" * (lines - 1) + bytes([0, script_codes().kAnsPause])


def record_in_break(slot):
    """A break answer that records the position into saved record `slot`."""
    return bytes([script_codes().kAnsRecord | slot << 5])


def restore_in_break(slot):
    """A break answer that restores saved record `slot`."""
    c = script_codes()
    return bytes([c.kAnsRecord | c.kAnsRestores | slot << 5])


def fuzz_input(file_bytes, host_script=b""):
    """One input of the protocol harness: the file, the script, and the
    script's length in the last two bytes."""
    assert len(host_script) <= script_codes().kMaxScriptBytes
    return bytes(file_bytes) + host_script + struct.pack("<H", len(host_script))
