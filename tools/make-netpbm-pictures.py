#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes 576 x 720 MacPaint pictures with netpbm's encoder (pbmtomacp), each
NAME.mac beside NAME.pbm, the raster the reader must deliver exactly.

  make-netpbm-pictures.py fixtures [DIR [SEED [--more]]]
      The test fixtures: text (long white runs broken by short literals),
      ramp (a clustered-dot dither: many repeat runs), sparse (random dots:
      runs and literals mixed over many blocks). Without arguments it remakes
      the committed set in tests/fixtures (seed 7); the tests also make a set
      at test time with another seed and --more, which adds dense noise and
      an uncompressed (-norle) picture.
  make-netpbm-pictures.py bench DIR
      The benchmark's seven inputs:
        white      all white
        text       a page of text (pbmtext)
        ordered    smooth noise, ordered dither: short repeat runs
        diffused   the same noise, error-diffusion dither: literal-heavy
        random     random bits: one long literal per line
        repeats    1 to 3 copies of ever-changing byte values: short repeats
        worst      1- to 3-byte runs in random order (packed here, not by netpbm)
      All but the last are packed by pbmtomacp, as a real encoder packs. Every
      random choice has a fixed seed, so the files are the same each run.

Needs netpbm (apt-get install netpbm)."""
import math
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
from macpaint_files import PBM_HEAD, literal, macpaint_header, packed, repeat

FIXTURE_TOOLS = ("pbmtomacp", "pbmtext", "pgmnoise", "pgmramp", "pamditherbw", "pamtopnm", "pnmpad", "pamenlarge")
BENCH_TOOLS = ("pbmtomacp", "pbmtext", "pbmmake", "pgmnoise", "pbmnoise", "pamscale", "pamditherbw", "pamtopnm",
               "pnmpad", "pamcut")


def need(tools):
    for tool in tools:
        if not shutil.which(tool):
            sys.exit(f"make-netpbm-pictures.py: {tool} not found (apt-get install netpbm)")


def netpbm(*commands, data=None):
    """The output of commands piped one into the next, data into the first."""
    for command in commands:
        data = subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout
    return data


def make_fixtures(folder, seed, more):
    need(FIXTURE_TOOLS)
    folder.mkdir(parents=True, exist_ok=True)
    text = (f"MacPaint reader test picture {seed}\nThe quick brown fox jumps\nover the lazy dog.\n"
            "0123456789 +-*/ ()[]{} !?\n")
    pictures = {
        "text": netpbm(["pbmtext", "-builtin", "fixed"], ["pamenlarge", "2"],
                       ["pnmpad", "-width", "576", "-height", "720"], data=text.encode()),
        "ramp": netpbm(["pgmramp", "-diagonal", "576", "720"], ["pamditherbw", "-cluster4"], ["pamtopnm"]),
        "sparse": netpbm(["pgmnoise", f"-randomseed={seed}", "576", "720"],
                         ["pamditherbw", "-threshold", "-value", "0.97"], ["pamtopnm"]),
    }
    if more:
        # Dense noise: nearly all literals, 13 blocks. The dither is seeded
        # too, so that a failing run can be made again.
        pictures["noise"] = netpbm(["pgmnoise", f"-randomseed={seed}", "576", "720"],
                                   ["pamditherbw", "-fs", f"-randomseed={seed}"], ["pamtopnm"])
        # No runs at all: every line one literal of 72 bytes.
        pictures["norle"] = pictures["sparse"]
    for name, pbm in pictures.items():
        (folder / f"{name}.pbm").write_bytes(pbm)
        command = ["pbmtomacp"] + (["-norle"] if name == "norle" else []) + [str(folder / f"{name}.pbm")]
        (folder / f"{name}.mac").write_bytes(netpbm(command))


class Lcg:
    """The bench's fixed generator: x = (x * 1103515245 + 12345) mod 2^31,
    its bits 16 and up taken modulo n."""

    def __init__(self, seed):
        self.seed = seed

    def below(self, n):
        self.seed = (self.seed * 1103515245 + 12345) % 2147483648
        return self.seed // 65536 % n


def page_of_words():
    """55 lines of words in a fixed-width font: about what a typed page packs
    to. The generator is computed in doubles, as awk computed it when the
    page was first made, so that the page stays the same."""
    words = ("the of and a to in is you that it he was for on are as with his they at be this have from or one had "
             "by word but not what all were we when your can said there use an each which she do how their if will up "
             "other about out many then them these so some her would make like him into time has look two more write "
             "go see number no way could people my than first water been call who oil its now find long down day did "
             "get come made may part").split()
    seed, lines = 12345.0, []
    for _ in range(55):
        text = ""
        while True:
            seed = math.fmod(seed * 1103515245.0 + 12345.0, 2147483648.0)
            word = words[int(seed / 65536) % len(words)]
            if len(text) + len(word) + 1 > 80:
                break
            text = word if text == "" else text + " " + word
        lines.append(text + "\n")
    return "".join(lines).encode()


def repeats_raster():
    """Each line a row of bytes, each byte value differing from the one before
    and written 1 to 3 times. pbmtomacp packs about three runs in four as
    repeats of 2 or 3 bytes and the rest as short literals, some 17,000 runs
    in all: the mix of its short repeats that real files of this kind hold."""
    rng, raster, last = Lcg(20241224), bytearray(), -1
    for _ in range(720):
        left = 72
        while left > 0:
            copies = min(1 + rng.below(3), left)
            value = rng.below(256)
            while value == last:
                value = rng.below(256)
            last = value
            raster += bytes([value]) * copies
            left -= copies
    return PBM_HEAD + bytes(raster)


def worst_case():
    """The synthetic worst case for a run-length decoder: every run gives 1 to
    3 bytes, literal or repeat chosen at random, and each line ends exactly at
    byte 72. Returns (file, PBM)."""
    rng, runs, raster = Lcg(20240601), [], bytearray()
    for _ in range(720):
        left = 72
        while left > 0:
            length = min(1 + rng.below(3), left)
            if length >= 2 and rng.below(2):
                run = repeat(rng.below(256), length)
            else:
                run = literal(bytes(rng.below(256) for _ in range(length)))
            runs.append(run)
            raster += run.output()
            left -= length
    return macpaint_header() + packed(runs), PBM_HEAD + bytes(raster)


def make_bench(folder):
    need(BENCH_TOOLS)
    folder.mkdir(parents=True, exist_ok=True)
    # Exactly 576 x 720: pad with white on the right and bottom, crop the rest.
    fit = (["pamtopnm"], ["pnmpad", "-white", "-width=576", "-height=720", "-halign=0", "-valign=0"],
           ["pamcut", "-left=0", "-top=0", "-width=576", "-height=720"])
    smooth = netpbm(["pgmnoise", "-randomseed=1", "24", "30"],
                    ["pamscale", "-filter=triangle", "-width=576", "-height=720"])
    rasters = {
        "white": netpbm(["pbmmake", "-white", "576", "720"], *fit),
        "text": netpbm(["pbmtext", "-builtin", "fixed"], *fit, data=page_of_words()),
        "ordered": netpbm(["pamditherbw", "-dither8"], *fit, data=smooth),
        "diffused": netpbm(["pamditherbw", "-fs", "-randomseed=1"], *fit, data=smooth),
        "random": netpbm(["pbmnoise", "-randomseed=1", "576", "720"], *fit),
        "repeats": netpbm(*fit, data=repeats_raster()),
    }
    files = {name: (netpbm(["pbmtomacp"], data=pbm), pbm) for name, pbm in rasters.items()}
    files["worst"] = worst_case()
    # Every raster must be a plain P4 of 576 x 720, which the readers compare with.
    for name, (_, pbm) in files.items():
        if not pbm.startswith(PBM_HEAD):
            sys.exit(f"make-netpbm-pictures.py: unexpected PBM header in {name}.pbm")
    # Written only when all are made, each by way of a temporary name.
    with tempfile.TemporaryDirectory(dir=folder) as tmp:
        for name, (mac, pbm) in files.items():
            (Path(tmp) / f"{name}.mac").write_bytes(mac)
            (Path(tmp) / f"{name}.pbm").write_bytes(pbm)
        for name in files:
            for ext in (".mac", ".pbm"):
                os.replace(Path(tmp) / (name + ext), folder / (name + ext))


def main(argv):
    if len(argv) >= 2 and argv[1] == "fixtures" and len(argv) <= 5 and (len(argv) < 5 or argv[4] == "--more"):
        folder = Path(argv[2]) if len(argv) > 2 else Path(__file__).resolve().parent.parent / "tests" / "fixtures"
        make_fixtures(folder, int(argv[3]) if len(argv) > 3 else 7, len(argv) == 5)
    elif len(argv) == 3 and argv[1] == "bench":
        make_bench(Path(argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
