# SPDX-License-Identifier: MIT
"""Opens made MacPaint files through glycin's own API (Gly, by GObject
introspection), as GNOME's viewer does, on a system where the loader is
installed under /usr, and compares the pixels with netpbm's macptopbm.

    gly_decode.py OUT_DIR [--not-sandboxed] [--by-content]

Each committed fixture is opened bare, behind a MacBinary II header, and as
the hosts' odd files (a lost type code, a DOS-side prefix, one-stream
packing, cut off), and a copy of each without a name ending; each must give
macptopbm's pixels (a cut one, in its first tenth of lines). Files that are
no picture (empty, a header alone, 100 bytes, random bytes named .mac, a PNG
signature) must be refused with an error, never shown. glycin runs its loader in its bwrap
sandbox, unless --not-sandboxed says the machine cannot make one.

glycin picks the loader by the type shared-mime-info gives the file. A file
named .mac, or behind a MacBinary header of type PNTG, is typed by the MIME
XML as it stands and must open; the others (no name ending, a lost type
code, a prefix) only where its magic recognises them: with --by-content
they must open too, else they are counted and left out."""
import random
import subprocess
import sys
from pathlib import Path

import gi

# Gly 2 is glycin 2's (Debian 14), Gly 1 glycin 1's (Debian 13).
try:
    gi.require_version("Gly", "2")
except ValueError:
    gi.require_version("Gly", "1")
from gi.repository import Gio, GLib, Gly  # noqa: E402

sys.dont_write_bytecode = True  # nothing written into the source tree
REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(REPO / "hosts"))
from macpaint_files import HEADER_BYTES, LINE_BYTES, LINES, macbinary  # noqa: E402
import odd_files  # noqa: E402

WIDTH = LINE_BYTES * 8


def grey_of_pbm(pbm):
    """A P4 PBM of 576 x 720 as glycin's G8 rows: 0 black, 255 white."""
    head = b"P4\n576 720\n"
    assert pbm.startswith(head), pbm[:20]
    bits = pbm[len(head):]
    assert len(bits) == LINE_BYTES * LINES
    return bytes(0 if bits[i >> 3] >> (7 - (i & 7)) & 1 else 255 for i in range(len(bits) * 8))


def macptopbm(path):
    return subprocess.run(["macptopbm", str(path)], check=True, capture_output=True).stdout


def load(path, selector):
    """(mime type, width, height, G8 rows) of the file's first frame."""
    loader = Gly.Loader.new(Gio.File.new_for_path(str(path)))
    loader.set_sandbox_selector(selector)
    image = loader.load()
    frame = image.next_frame()
    assert frame.get_memory_format() == Gly.MemoryFormat.G8, frame.get_memory_format()
    stride, width, height = frame.get_stride(), frame.get_width(), frame.get_height()
    data = frame.get_buf_bytes().get_data()
    rows = b"".join(data[y * stride:y * stride + width] for y in range(height))
    return image.get_mime_type(), width, height, rows


def glycin_type(path):
    """The type glycin picks a loader by: the content's, and where that is
    uncertain, the name's too."""
    head = path.read_bytes()[:4096]
    guessed, uncertain = Gio.content_type_guess(None, head)
    if uncertain:
        guessed, _ = Gio.content_type_guess(str(path), head)
    return guessed


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return f"first different pixel at x {i % WIDTH}, line {i // WIDTH + 1}"
    return "lengths differ"


def main():
    out = Path(sys.argv[1])
    sandboxed = "--not-sandboxed" not in sys.argv[2:]
    by_content = "--by-content" in sys.argv[2:]
    selector = Gly.SandboxSelector.BWRAP if sandboxed else Gly.SandboxSelector.NOT_SANDBOXED
    out.mkdir(parents=True, exist_ok=True)
    failures = []
    decoded = refused = 0

    fixtures = sorted((REPO / "tests" / "fixtures").glob("*.mac"))
    assert fixtures, "no fixtures"
    pictures = []  # (path, expected rows, whole: all lines compared, else those before the cut)
    for fixture in fixtures:
        stored = fixture.read_bytes()
        want = grey_of_pbm(macptopbm(fixture))
        odd = out / f"odd-{fixture.stem}"
        odd_files.make(fixture, fixture.with_suffix(".pbm"), odd)
        # name: (bytes, typed by its name or a MacBinary type of PNTG alone)
        made = {
            f"{fixture.stem}.mac": (stored, True),
            f"{fixture.stem}-macbinary.bin": (macbinary(stored), True),
            f"{fixture.stem}-lost-type.bin": ((odd / "lost-type.bin").read_bytes(), False),
            f"{fixture.stem}-prefixed.mac": ((odd / "prefixed.mac").read_bytes(), False),
            f"{fixture.stem}-one-stream.mac": ((odd / "one-stream.mac").read_bytes(), True),
        }
        for name, (data, named) in made.items():
            no_ending = Path(name).stem + "-no-ending"
            for kept, typed in ((name, named), (no_ending, name.endswith(".bin") and named)):
                (out / kept).write_bytes(data)
                pictures.append((out / kept, want, True, typed))
        (out / f"{fixture.stem}-cut-off.mac").write_bytes((odd / "cut-off.mac").read_bytes())
        pictures.append((out / f"{fixture.stem}-cut-off.mac", want, False, True))

    untyped = []
    for path, want, whole, typed in pictures:
        guessed = glycin_type(path)
        if guessed != "image/x-macpaint" and not (typed or by_content):
            # Recognising these by content alone is the MIME XML's magic,
            # not the loader's: counted, and failed only with --by-content.
            untyped.append(f"{path.name} ({guessed})")
            continue
        try:
            mime, width, height, rows = load(path, selector)
        except GLib.Error as error:
            failures.append(f"{path.name}: not opened: {error.message.splitlines()[0]}")
            continue
        if (mime, width, height) != ("image/x-macpaint", 576, 720):
            failures.append(f"{path.name}: {mime} of {width} x {height}")
            continue
        # A cut picture: the lines before the cut, the first tenth of them.
        compared = len(want) if whole else WIDTH * LINES // 10
        if rows[:compared] != want[:compared]:
            failures.append(f"{path.name}: pixels differ from macptopbm's: "
                            f"{first_difference(rows[:compared], want[:compared])}")
            continue
        decoded += 1

    stored = fixtures[0].read_bytes()
    not_pictures = {
        "empty.mac": b"",
        "header-alone.mac": stored[:HEADER_BYTES],
        "hundred-bytes.mac": stored[:100],
        "random.mac": random.Random(29).randbytes(51840),
        "refused.png": (out / f"odd-{fixtures[0].stem}" / "refused.png").read_bytes(),
    }
    for name, data in not_pictures.items():
        (out / name).write_bytes(data)
        try:
            load(out / name, selector)
            failures.append(f"{name}: opened, though it holds no picture")
        except GLib.Error as error:
            refused += 1
            print(f"{name}: refused: {error.message.splitlines()[0]}")

    mode = "in glycin's bwrap sandbox" if sandboxed else "without glycin's sandbox"
    print(f"glycin {mode}: {decoded} of {len(pictures) - len(untyped)} pictures decoded as macptopbm reads them, "
          f"{refused} of {len(not_pictures)} non-pictures refused")
    if untyped:
        print(f"{len(untyped)} files that only their content can name were left out, as shared-mime-info "
              f"does not type them image/x-macpaint: {', '.join(untyped)}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
