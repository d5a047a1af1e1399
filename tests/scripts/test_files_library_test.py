# SPDX-License-Identifier: MIT
"""The library of test files (tools/macpaint_files.py) against netpbm's
decoder, and the fuzz seeds it makes against the committed ones.

    test_files_library_test.py MACPTOPBM"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import macpaint_files as files  # noqa: E402

MACPTOPBM = sys.argv.pop(1) if len(sys.argv) > 1 else "macptopbm"


def rasters():
    """The fixtures' rasters, and lines that make the packer's edges: runs
    longer than 128 and than a line, literals longer than 128, 2-byte
    repeats between literals."""
    for name in ("ramp", "sparse", "text"):
        yield name, files.raster_of_pbm((REPO / "tests" / "fixtures" / f"{name}.pbm").read_bytes())
    lines = [bytes(72), b"\xaa" * 72, bytes(range(72)), b"\x01\x02\x02\x03" * 18, b"\x00" * 71 + b"\xff",
             bytes([i % 3 for i in range(72)]), bytes([i // 2 for i in range(72)])]
    yield "edges", b"".join(lines[i % len(lines)] for i in range(720))
    yield "white", bytes(files.RASTER_BYTES)
    yield "noise", bytes((i * 2654435761 >> 13) & 0xFF for i in range(files.RASTER_BYTES))


def netpbm_raster(packed_file):
    made = subprocess.run([MACPTOPBM], input=packed_file, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True).stdout
    return files.raster_of_pbm(made)


class Packing(unittest.TestCase):
    def test_netpbm_decodes_every_packing_to_its_raster(self):
        header = files.macpaint_header()
        for name, raster in rasters():
            for way, data in (("lines", files.pack_lines(raster)), ("stream", files.pack_stream(raster)),
                              ("lines, repeats of 3 on", b"".join(
                                  files.pack(raster[at:at + 72], shortest_repeat=3) for at in range(0, len(raster), 72)))):
                with self.subTest(raster=name, packing=way):
                    self.assertEqual(netpbm_raster(header + data), raster)
                    self.assertNotIn(0x80, [count for _, count, _ in files.walk_runs(data)])

    def test_line_packing_keeps_runs_inside_lines(self):
        for name, raster in rasters():
            with self.subTest(raster=name):
                runs = files.walk_runs(files.pack_lines(raster))
                for line in range(files.LINES):
                    written = 0
                    while written < files.LINE_BYTES:
                        written += next(runs)[2]
                    self.assertEqual(written, files.LINE_BYTES, f"line {line + 1}")
                self.assertIsNone(next(runs, None))

    def test_run_rule(self):
        for count, length in ((0x00, 1), (0x7F, 128), (0x80, 129), (0x81, 128), (0xFE, 3), (0xFF, 2)):
            with self.subTest(count=count):
                self.assertEqual(files.run_length(count), length)
        self.assertEqual(files.repeat(0x55, 129), (0x80, b"\x55"))
        self.assertEqual(files.Run(0x80, b"\x55").output(), b"\x55" * 129)
        self.assertEqual(files.literal(b"abc").packed, b"\x02abc")
        # A literal cut short by the end of the data still names its count.
        self.assertEqual(list(files.walk_runs(b"\xfe\x11\x05ab")), [(0, 0xFE, 3), (2, 0x05, 6)])


class MacBinary(unittest.TestCase):
    def test_crc_is_xmodem(self):
        self.assertEqual(files.crc16(b"123456789"), 0x31C3)

    def test_versions(self):
        for version, marks in ((1, b"\0\0"), (2, b"\x81\x81"), (3, b"\x82\x81")):
            with self.subTest(version=version):
                header = files.macbinary_header("picture", "PNTG", "MPNT", 1000, 10, version)
                self.assertEqual(header[122:124], marks)
                self.assertEqual(header[102:106] == b"mBIN", version == 3)
                crc = int.from_bytes(header[124:126], "big")
                self.assertEqual(crc, 0 if version == 1 else files.crc16(header[:124]))
        made = files.macbinary(b"x" * 130, resource=b"r")
        self.assertEqual(len(made), 128 + 256 + 128)


class FuzzSeeds(unittest.TestCase):
    def test_script_codes_are_the_harness_numbers(self):
        codes = files.script_codes()
        ops = sorted(v for k, v in vars(codes).items() if k.startswith("kOp"))
        self.assertEqual(ops, list(range(codes.kScriptOpCount)))
        self.assertEqual(codes.kScriptOpCount, 14)  # stored inputs pick operations modulo 14
        self.assertEqual(len(codes.fault_counts), codes.kFaultCounts)

    def test_made_seeds_are_the_committed_ones(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, str(REPO / "tools" / "make-fuzz-seeds.py"), out], check=True)
            made = sorted(Path(out).iterdir())
            self.assertGreater(len(made), 40)
            for seed in made:
                with self.subTest(seed=seed.name):
                    self.assertEqual(seed.read_bytes(), (REPO / "fuzz" / "corpus" / seed.name).read_bytes())


if __name__ == "__main__":
    unittest.main()
