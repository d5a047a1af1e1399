# SPDX-License-Identifier: MIT
"""MacPaint pictures for Pillow, read by the MacPaint reader module.

    import pillow_macpaint
    from PIL import Image
    picture = Image.open("picture.mac")   # mode "1", 576 x 720
    picture.info["packing"]               # what the finder found

Importing the package registers the format. The module and the finder are
loaded on the first picture (see _native for where they are looked for); a
file the finder refuses is left to Pillow's other formats."""
from PIL import Image, ImageFile

from . import _native
from ._native import MissingLibrary

__all__ = ["MacPaintImageFile", "MissingLibrary", "FORMAT"]

FORMAT = "MACPAINT"

# More than any MacPaint file, with a resource fork, could hold.
_LARGEST_FILE_BYTES = 64 << 20


class _RasterDecoder(ImageFile.PyDecoder):
    """Hands Pillow the raster decoded when the file was opened."""

    def decode(self, buffer):
        self.set_as_raw(self.args[0], "1;I")  # 1 bits black
        return -1, 0


class MacPaintImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "MacPaint"

    def _open(self):
        data = self.fp.read(_LARGEST_FILE_BYTES + 1)
        if len(data) > _LARGEST_FILE_BYTES:
            raise SyntaxError("not a MacPaint picture: far too large for one")
        try:
            raster, info = _native.decode(data)
        except _native.Refused as refused:
            raise SyntaxError(str(refused)) from None  # Pillow tries its other formats
        self.info.update(info)
        self.mode = "1"
        self._size = (_native.WIDTH, _native.HEIGHT)
        self.tile = [(FORMAT, (0, 0) + self.size, 0, (raster,))]


# Pillow's own formats first: they know their signatures, while the finder
# weighs the whole file. So they are registered before this one.
Image.init()
Image.register_open(FORMAT, MacPaintImageFile)
Image.register_decoder(FORMAT, _RasterDecoder)
Image.register_extensions(FORMAT, [".mac", ".pntg", ".pnt"])
Image.register_mime(FORMAT, "image/x-macpaint")
