# SPDX-License-Identifier: MIT
"""Shows a MacPaint picture in GNOME's image viewer (loupe, which loads
through glycin) on a virtual X server, and keeps a screenshot of it.

    loupe_shot.py PICTURE.mac PICTURE.pbm OUT.png

It passes when the screen shows about as many white pixels as the picture
has (scaled to the window: between half and one and a half times): a viewer
that cannot open the file shows an error page on a dark ground instead. The
screenshot is kept for a person to look at."""
import os
import subprocess
import sys
import time
from pathlib import Path

from PIL import Image

SCREEN = "1280x1024x24"
PATIENCE_SECONDS = 30


def white_pixels_of_pbm(pbm):
    head = b"P4\n576 720\n"
    assert pbm.startswith(head)
    return sum(8 - bin(byte).count("1") for byte in pbm[len(head):])


def white_pixels_on_screen(out):
    shot = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    subprocess.run(["convert", "xwd:-", f"png:{out}"], input=shot, check=True)
    grey = Image.open(out).convert("L")
    return sum(count for value, count in enumerate(grey.histogram()) if value >= 250)


def inside(picture, pbm, out):
    want = white_pixels_of_pbm(Path(pbm).read_bytes())
    env = dict(os.environ, GSK_RENDERER="cairo", GTK_A11Y="none", NO_AT_BRIDGE="1")
    log = open(Path(out).with_suffix(".log"), "w")
    viewer = subprocess.Popen(["loupe", picture], env=env, stdout=log, stderr=subprocess.STDOUT)
    seen = 0
    try:
        deadline = time.monotonic() + PATIENCE_SECONDS
        while time.monotonic() < deadline and viewer.poll() is None:
            time.sleep(1)
            seen = white_pixels_on_screen(out)
            if want // 2 <= seen <= want * 3 // 2:
                time.sleep(1)  # let drawing settle, then keep that screen
                seen = white_pixels_on_screen(out)
                break
    finally:
        viewer.terminate()
        viewer.wait()
    ok = want // 2 <= seen <= want * 3 // 2
    print(f"loupe {'showed' if ok else 'did not show'} {Path(picture).name}: {seen} white pixels on the "
          f"screen, the picture has {want}; screenshot {out}")
    return 0 if ok else 1


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--inside":
        return inside(*sys.argv[2:])
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    return subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}", "dbus-run-session", "--",
                           sys.executable, __file__, "--inside", *sys.argv[1:]]).returncode


if __name__ == "__main__":
    sys.exit(main())
