# SPDX-License-Identifier: MIT
"""python3 -m pillow_macpaint IN OUT: a MacPaint picture converted to any
format Pillow writes (by OUT's name), with what the finder did said on one
line."""
import sys

from PIL import Image

from . import _native


def main(argv):
    if len(argv) != 3:
        print("usage: python3 -m pillow_macpaint IN OUT", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    try:
        with open(source, "rb") as file:
            data = file.read()
        raster, info = _native.decode(data)
    except (OSError, _native.Refused) as error:
        print(f"pillow_macpaint: {source}: {error}", file=sys.stderr)
        return 1
    picture = Image.frombytes("1", (_native.WIDTH, _native.HEIGHT), raster, "raw", "1;I")
    try:
        picture.save(target)
    except (OSError, ValueError, KeyError) as error:
        print(f"pillow_macpaint: {target}: {error}", file=sys.stderr)
        return 1
    for line in [info["note"]] + info["warnings"]:
        if line:
            print(f"pillow_macpaint: {source}: {line}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
