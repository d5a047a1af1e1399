# SPDX-License-Identifier: MIT
"""python3 -m pillow_macpaint IN OUT: a MacPaint picture (the first one of a
container) converted to any format Pillow writes (by OUT's name), with what
the finder did said on one line."""
import sys

from PIL import Image, UnidentifiedImageError

from . import FORMAT, _native


def why_refused(source, error):
    """The finder's reason, which Pillow's "cannot identify" leaves out."""
    try:
        with open(source, "rb") as file:
            _native.pictures(file.read())
    except (OSError, _native.Refused) as refused:
        return str(refused)
    return str(error)


def main(argv):
    if len(argv) != 3:
        print("usage: python3 -m pillow_macpaint IN OUT", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    try:
        with Image.open(source, formats=[FORMAT]) as picture:
            picture.load()
            info = dict(picture.info)
            picture.save(target)
    except UnidentifiedImageError as error:
        print(f"pillow_macpaint: {source}: {why_refused(source, error)}", file=sys.stderr)
        return 1
    except (OSError, ValueError, KeyError) as error:
        print(f"pillow_macpaint: {source}: {error}", file=sys.stderr)
        return 1
    for line in info["notes"]:
        print(f"pillow_macpaint: {source}: {line}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
