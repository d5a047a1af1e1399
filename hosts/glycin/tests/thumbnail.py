# SPDX-License-Identifier: MIT
"""Makes a thumbnail of a MacPaint picture as the desktop does: through the
installed thumbnailer entry that names image/x-macpaint and whose program
is there (TryExec), its Exec line filled in.

    thumbnail.py PICTURE.mac OUT.png

Passes when the entry runs and writes a PNG of 128 pixels on its longer side
with black and white in it."""
import configparser
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image

SIZE = 128


def entries():
    for path in sorted(Path("/usr/share/thumbnailers").glob("*.thumbnailer")):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(path)
        if not entry.has_section("Thumbnailer Entry"):
            continue
        section = entry["Thumbnailer Entry"]
        if "image/x-macpaint" in section.get("MimeType", "").split(";") and \
                shutil.which(section.get("TryExec", "").strip() or "/nonexistent"):
            yield path, section["Exec"]


def main():
    picture, out = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    found = list(entries())
    if not found:
        print("no thumbnailer entry for image/x-macpaint whose program is installed")
        return 1
    path, command = found[0]
    filled = {"%u": picture.as_uri(), "%i": str(picture), "%o": str(out), "%s": str(SIZE)}
    argv = [filled.get(word, word) for word in shlex.split(command)]
    subprocess.run(argv, check=True)
    grey = Image.open(out).convert("L")
    shades = grey.histogram()
    ok = max(grey.size) == SIZE and sum(shades[:64]) > 0 and sum(shades[192:]) > 0
    print(f"{path.name}: {grey.size[0]} x {grey.size[1]} thumbnail, "
          f"{'black and white' if ok else 'not the picture'}: {out}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
