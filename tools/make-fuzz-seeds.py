#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the fuzz seed corpus in fuzz/corpus/: the test fixtures and other
real MacPaint files from netpbm's pbmtomacp, small hand-packed ones for the run rules and the block
edges, each followed by a host script in the harness's input format
(file, script, 2-byte script length at the very end). The script's codes
are the harness's own, read from its header (macpaint_files.script_codes).

    tools/make-fuzz-seeds.py [OUT]

OUT is fuzz/corpus unless given (a test makes the seeds elsewhere and
compares them with the committed ones). Needs netpbm."""
import os
import subprocess
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from macpaint_files import (Run, fuzz_input, fault_count, literal, macbinary_header, macpaint_header, pause_after,
                            record_in_break, repeat, restore_in_break, script, script_codes)

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus")

_c = script_codes()
READ, SECTION, RECORD, RESTORE, SETDATA, SEEK, TELL, SETUSER, SETSORTN, CLOSE, OPEN, NEWPROC, LOCALUP, GETDATA = (
    _c.kOpRead, _c.kOpSection, _c.kOpRecord, _c.kOpRestore, _c.kOpSetData, _c.kOpSeek, _c.kOpTell, _c.kOpSetUser,
    _c.kOpSetSoRtn, _c.kOpClose, _c.kOpOpen, _c.kOpNewProc, _c.kOpLocalUp, _c.kOpGetData)
HONEST, SHORT, COUNT, FAIL = _c.Honest, _c.ShortRead, _c.WrongCount, _c.Fail


def netpbm(*commands):
    data = None
    for command in commands:
        data = subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True,
                              stderr=subprocess.DEVNULL).stdout
    return data


def macpaint_from(*commands):
    return netpbm(*commands, ["pbmtomacp"])


def packed_lines(line, count=720):
    return bytes(line) * count


def plain(packed):
    return macpaint_header() + packed


def macbinary(packed, type_=b"PNTG"):
    """Behind a MacBinary I header that names no lengths."""
    return macbinary_header(b"picture", type_, b"MPNT", version=1) + plain(packed)


class Lcg:
    """A fixed generator, so that the seeds come out the same every time."""

    def __init__(self, seed):
        self.state = seed

    def byte(self):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return self.state >> 16 & 0xFF

    def bytes(self, n):
        return bytes(self.byte() for _ in range(n))


def whole_lines_of(n, rng):
    """Whole lines taking exactly n packed bytes (n >= 4), so that the next
    run begins a line: each a literal of 1 to 70 bytes closed by a repeat."""
    def line(k):
        return literal(rng.bytes(k - 3)).packed + repeat(rng.byte(), 72 - (k - 3)).packed
    out = b""
    while n > 77:
        out += line(73)
        n -= 73
    if n <= 73:
        return out + line(n)
    return out + line(n // 2) + line(n - n // 2)


def mixed_runs(n, rng):
    """About n bytes of literals and repeats of every length."""
    out = b""
    while len(out) < n:
        if rng.byte() & 1:
            out += literal(rng.bytes(1 + rng.byte() % 128)).packed
        else:
            out += Run(0x80 + rng.byte() % 128, bytes([rng.byte()])).packed
    return out


def write(name, file_bytes, host_script=b""):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(fuzz_input(file_bytes, host_script))


def main():
    os.makedirs(OUT, exist_ok=True)
    text = macpaint_from(["pbmtext", "-builtin", "fixed", "MacPaint fuzz seed"])
    noise = macpaint_from(["pgmnoise", "-randomseed=7", "576", "160"], ["pamditherbw", "-threshold"], ["pamtopnm"])
    pattern = macpaint_from(["pbmmake", "-gray", "576", "720"])

    fixtures = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures")
    for name in ("ramp", "sparse", "text"):
        with open(os.path.join(fixtures, name + ".mac"), "rb") as f:
            picture = f.read()
        # Pause every 50 lines, record inside the break at line 300, restore
        # after the end.
        ops = (bytes([READ, 0]) + (pause_after(50) + bytes([READ, 0])) * 5 + b"\0\0" * 49 + b"\0"
               + record_in_break(1))
        write("fixture_" + name, picture, script(ops=ops + b"\0" * 1000 + bytes([RESTORE, 1, READ, 0])))
    write("text_plain_decode", text)
    write("noise_pause_record_restore", noise, script(ops=bytes([READ, 0]) + pause_after(100)
          + bytes([RECORD, 1, READ, 0]) + b"\0" * 4000 + bytes([RESTORE, 1, READ, 0])))
    write("noise_record_inside_break", noise, script(ops=bytes([READ, 0]) + b"\0\0" * 40 + b"\0" + record_in_break(2)
          + b"\0" * 2000 + bytes([RESTORE, 2, READ, 0])))
    write("pattern_macbinary", macbinary(pattern[512:]))
    write("macbinary_type_not_p", macbinary(pattern[512:], b"TEXT"))
    write("plain_byte65_is_p", b"\0" * 65 + b"P" + b"\0" * 446 + pattern[512:])

    # The packed data cut at a block edge, and 904 bytes into a block; a
    # position recorded before the end is restored after it.
    cut = noise[:8192]
    write("cut_at_block_edge_restore", cut, script(ops=bytes([READ, 0]) + pause_after(20) + bytes([RECORD, 0, READ, 0])
          + b"\0" * 3000 + bytes([RESTORE, 0, READ, 0])))
    write("cut_904_into_block", noise[:4096 + 904])
    write("empty_file", b"")
    write("header_only", plain(b""))

    runs = {
        "run_0x80": packed_lines([0x80, 0x55]),
        "run_0x81_0xff": packed_lines([0x81, 0xAA, 0xFF, 0x01, 0xC0, 0x0F]),
        "run_72_single_literals": packed_lines(sum(([0x00, i] for i in range(72)), []), 40),
        "run_literal_at_70": packed_lines([0xBB, 0x11, 0x04, 1, 2, 3, 4, 5]),
        "run_0x7f": packed_lines([0x7F] + list(range(128)), 60),
        "data_end_inside_literal": bytes([0x7F]) + bytes(range(40)),
        "data_end_after_count": bytes([0x00, 0x33, 0xF0]),
    }
    for name, packed in runs.items():
        write(name, plain(packed))

    # Lines that open with a literal of the whole line (72 bytes), which the
    # decoder takes at once, and with its near misses of 71 and 73 bytes,
    # paused and restored on the way.
    rng = Lcg(72)
    whole = b"".join(literal(rng.bytes(72)).packed + literal(rng.bytes(71)).packed + literal(rng.bytes(1)).packed
                     + literal(rng.bytes(73)).packed
                     for _ in range(100))
    write("run_whole_line_literals", plain(whole), script(ops=bytes([READ, 0]) + pause_after(50)
          + bytes([RECORD, 0, READ, 0]) + pause_after(7) + bytes([RESTORE, 0, READ, 0])))

    # Runs meeting the end of the first block (its packed data are 4096 - 512
    # bytes): a 128-byte literal ending exactly there or straddling it, a
    # repeat count as the block's last byte, the longest line (271 bytes)
    # beginning with 270 left, the data ending with a run at the block's end,
    # and a short first read ending the data inside a run. Each is paused,
    # recorded and restored around the edge.
    block_data = 4096 - 512
    rng = Lcg(4096)
    longest_run = literal(rng.bytes(128)).packed
    longest_line = b"".join(literal(rng.bytes(1)).packed for _ in range(71)) + longest_run
    after = mixed_runs(2 * 4096, rng)
    around_edge = script(ops=bytes([READ, 0]) + pause_after(40) + bytes([RECORD, 0, READ, 0]) + pause_after(3)
                         + bytes([RESTORE, 0, READ, 0]))
    edges = {
        "edge_literal_128_ends_at_block_end": whole_lines_of(block_data - 129, rng) + longest_run + after,
        "edge_literal_128_straddles_block_end": whole_lines_of(block_data - 60, rng) + longest_run + after,
        "edge_count_last_in_block": whole_lines_of(block_data - 1, rng) + repeat(0x3C, 128).packed + after,
        "edge_longest_line_270_left": whole_lines_of(block_data - 270, rng) + longest_line + after,
        "edge_data_end_at_run_end": whole_lines_of(block_data - 73, rng) + literal(rng.bytes(72)).packed,
    }
    for name, packed in edges.items():
        write(name, plain(packed), around_edge)
    write("edge_short_read_inside_run", plain(whole_lines_of(block_data - 129, rng) + longest_run + after),
          script(reads=[(SHORT, 4000)], ops=bytes([READ, 0]) + pause_after(40) + bytes([RECORD, 0, READ, 0])
                 + bytes([RESTORE, 0, READ, 0])))

    # Rows of whole-line repeats and literals, the first line at the block's
    # end beginning with bytes left on either side of what its row needs to
    # take it (a repeat's count and value, 2; a literal's pieces, 81); the
    # rows begin well inside the block.
    def row(line, lines):
        return b"".join(line() for _ in range(lines))
    repeat_line = lambda: bytes([0xB9, rng.byte()])
    literal_line = lambda: literal(rng.bytes(72)).packed
    for left in (1, 3, 4):
        write("edge_whole_repeats_%d_left" % left,
              plain(whole_lines_of(block_data - left - 280, rng) + row(repeat_line, 152) + after), around_edge)
    for left in (80, 81):
        write("edge_whole_literals_%d_left" % left,
              plain(whole_lines_of(block_data - left - 292, rng) + row(literal_line, 16) + after), around_edge)

    # A host file that misbehaves: each interesting count, short and failed
    # reads, ignored seeks.
    for name, count in (("count_0", 0), ("count_1", 1), ("count_4095", 4095), ("count_4096", 4096),
                        ("count_4097", 4097), ("count_65535", 65535), ("count_65536_100", 65536 + 100)):
        index = fault_count(count)
        write("host_" + name, noise, script(reads=[(HONEST, 0), (COUNT, index), (COUNT, index)],
                                            ops=bytes([READ, 0]) + pause_after(300) + bytes([RECORD, 0, READ, 0])
                                            + b"\0" * 2000 + bytes([RESTORE, 0, READ, 0])))
    write("host_short_reads", noise, script(reads=[(SHORT, 100), (SHORT, 4095), (FAIL, 0)]))
    write("host_ignored_seeks", noise, script(ignored_seeks=0xFFFFFFFF, ops=bytes([READ, 0]) + pause_after(50)
          + bytes([RECORD, 0, READ, 0]) + pause_after(50) + bytes([RESTORE, 0, READ, 0])))

    # Routines and user values changed from inside output routines, a second
    # proc block, allocation failures, calls after close.
    changes = bytes([READ, 0]) + b"\x03\x80" + b"\x1b\x80" + b"\x04\x80" + b"\x02\x80" + b"\x0c\x80" + b"\x00\x00"
    write("routines_changed_inside", text, script(ops=changes + bytes([SETSORTN, _c.kBreakRoutine | _c.kOwnRoutineA << 3]) + bytes([READ, 0])))
    write("second_proc_block", noise, script(ops=bytes([READ, 0]) + pause_after(10) + bytes([RECORD, 3])
          + bytes([NEWPROC, _c.kArgProcFails | _c.kArgLocalUp, OPEN, 0, SECTION, 0, 0, 0, RESTORE, 3, READ, 0])))
    write("proc_without_localup", noise, script(ops=bytes([READ, 0]) + pause_after(10) + bytes([RECORD, 0])
          + bytes([NEWPROC, _c.kArgProcFails, OPEN, 0, SECTION, 0, RESTORE, 0, READ, 0, TELL, 0])))
    write("open_without_memory", text, script(ops=bytes([
        CLOSE, 0, OPEN, _c.kArgOpenFails, SECTION, 0, 0, 0, READ, 0, CLOSE, 0, LOCALUP, _c.kArgLocalUpFails,
        LOCALUP, _c.kArgLocalUpFails | _c.kArgSecondFails, OPEN, _c.kArgTypeId, 0x34, 0x12])))
    write("reads_after_close", text, script(ops=bytes([READ, 0]) + pause_after(5)
          + bytes([CLOSE, 0, SEEK, 0, TELL, 0, READ, 0]) + pause_after(3) + bytes([GETDATA, 0])))
    write("resume_record_arbitrary", noise, script(ops=bytes([SETDATA, _c.kArgSeeks]) + struct.pack("<IHH", 0x12345, 3, 0xBEEF)
          + bytes([READ, 0, SETDATA, _c.kArgSeeks | _c.kArgInPicture]) + struct.pack("<IHH", 0xFFFFF800, 700, 0) + bytes([READ, 0])
          + pause_after(2)))
    # Far past the end of the data: 16384 lines of two fetches each reach the
    # floor of the reader's 16-bit count, and the picture goes on.
    write("far_past_the_end", plain(bytes([0x00, 0x11])), script(long_run=True, ops=bytes([SETDATA, 0])
          + struct.pack("<IHH", 0, 0xFFFF, 0) + bytes([READ, 0])))
    write("lines_left_1", text, script(ops=bytes([SETDATA, 0]) + struct.pack("<IHH", 0, 1, 0) + bytes([READ, 0])))
    # The record of the end, taken inside the end break, restored inside the
    # first break of a read from the start: that read ends there.
    write("break_restores_the_end", plain(packed_lines([0xB9, 0xAA])),
          script(ops=bytes([RECORD, 2, READ, 0]) + b"\0\0" * 719 + b"\0" + record_in_break(1)
                 + bytes([RESTORE, 2, READ, 0]) + b"\0" + restore_in_break(1) + bytes([TELL, 0])))
    # The same record restored inside the first scan-line routine: the read
    # ends there too, with no break, and the counter does not wrap.
    write("scan_line_restores_the_end", plain(packed_lines([0xB9, 0xAA])),
          script(ops=bytes([RECORD, 2, READ, 0]) + b"\0\0" * 719 + b"\0" + record_in_break(1)
                 + bytes([RESTORE, 2, READ, 0]) + restore_in_break(1) + bytes([TELL, 0])))


if __name__ == "__main__":
    main()
