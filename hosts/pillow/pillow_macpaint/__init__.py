# SPDX-License-Identifier: MIT
"""MacPaint pictures for Pillow, read by the MacPaint reader module.

    import pillow_macpaint
    from PIL import Image
    picture = Image.open("picture.mac")   # mode "1", 576 x 720
    picture.info["packing"]               # what the finder found

Importing the package registers the format (register() does it again, for a
program that calls it as it does for other plugins). The module and the
finder are loaded on the first file that reaches the plugin (see _native for
where they are looked for). A file the finder refuses is left to Pillow's
other formats, and so ends as UnidentifiedImageError. A container (BinHex,
AppleSingle, AppleDouble, a disk image) opens at its first picture;
n_frames and seek() walk its pictures."""
import io
import os
import struct

from PIL import Image, ImageFile

from . import _native
from ._native import MissingLibrary

__all__ = ["MacPaintImageFile", "MissingLibrary", "FORMAT", "register"]

FORMAT = "MACPAINT"

# More than any MacPaint file, with a resource fork, could hold, and room for
# a floppy's volume around one.
_LARGEST_FILE_BYTES = 64 << 20


def _mode_is_read_only():
    """Pillow 10.1 made Image.mode a property over _mode; before it, mode is
    a plain attribute, and _mode is read by nothing."""
    return isinstance(getattr(Image.Image, "mode", None), property)


class _RasterDecoder(ImageFile.PyDecoder):
    """Decodes the picture that the tile names with the module."""

    def decode(self, buffer):
        raster, _ = _native.decode(self.args[0])
        self.set_as_raw(raster, "1;I")  # 1 bits black
        return -1, 0


class MacPaintImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "MacPaint"

    def _open(self):
        data = self.fp.read(_LARGEST_FILE_BYTES + 1)
        if len(data) > _LARGEST_FILE_BYTES:
            raise SyntaxError("not a MacPaint picture: far too large for one")
        try:
            self._pictures = _native.pictures(data, self._beside_file)
        except _native.Refused as refused:
            raise SyntaxError(str(refused)) from None  # Pillow tries its other formats
        if _mode_is_read_only():
            self._mode = "1"
        else:
            self.mode = "1"
        self._size = (_native.WIDTH, _native.HEIGHT)
        self._frame = 0
        # As in Pillow's plugins of several frames, a file opened by name stays
        # open until close(), though every picture is already in memory; Pillow
        # drops fp after each load, and close() closes _fp.
        if len(self._pictures) > 1:
            self._close_exclusive_fp_after_loading = False
            self._fp = self.fp
        self._select(0)

    def _beside_file(self):
        """The data fork beside an AppleDouble header "._NAME": the file NAME
        in the same folder, when the header was opened by its name."""
        name = self.filename if isinstance(self.filename, (str, bytes, os.PathLike)) else None
        if not name:
            return None
        folder, base = os.path.split(os.fsdecode(name))
        if not base.startswith("._") or len(base) <= 2:
            return None
        try:
            with open(os.path.join(folder, base[2:]), "rb") as fork:
                return fork.read(_LARGEST_FILE_BYTES)
        except OSError:
            return None

    def _select(self, frame):
        picture = self._pictures[frame]
        self.info = dict(picture.info)
        tile = (FORMAT, (0, 0) + self.size, 0, (picture.data,))
        # Pillow 11 names a tile's fields; before it, a tile is a plain tuple.
        self.tile = [ImageFile._Tile(*tile) if hasattr(ImageFile, "_Tile") else tile]

    @property
    def n_frames(self):
        return len(self._pictures)

    @property
    def is_animated(self):
        return len(self._pictures) > 1

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self._select(frame)

    def tell(self):
        return self._frame

    # The pictures are in memory: the tile's reads never reach the file,
    # which may already be closed when another picture is loaded.
    def load_seek(self, pos):
        pass

    def load_read(self, count):
        return b"\0"  # the decoder takes its picture from the tile, not from this

    def load(self):
        try:
            if self.tile and self._pictures[self._frame].cut and not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise OSError("image file is truncated")
            return super().load()
        except BaseException:
            self._close_own_file()
            raise

    def verify(self):
        """Decodes the picture: OSError when it is cut or, by the finder's
        warnings, likely wrong. Closes the file, as Pillow's verify() does."""
        try:
            picture = self._pictures[self._frame]
            if picture.cut:
                raise OSError("image file is truncated")
            if picture.info["verdict"] != "convert":
                raise OSError("broken MacPaint picture: " + "; ".join(picture.info["notes"]))
            _native.decode(picture.data)
        finally:
            self._close_own_file()
            self.fp = None

    def _close_own_file(self):
        if getattr(self, "_exclusive_fp", False):
            for file in (self.fp, getattr(self, "_fp", None)):
                if isinstance(file, io.IOBase):  # what Pillow opened by the name
                    file.close()


def _accept(prefix):
    """Whether the first bytes may begin a file that this plugin reads. The
    finder weighs the whole file, so this only turns away what is too short
    to hold anything and what another format of Pillow's claims by its
    signature: a broken file of that format then stays that format's."""
    if len(prefix) < 16:
        return False
    for name, (_, accept) in list(Image.OPEN.items()):
        if name == FORMAT or not accept:
            continue
        try:
            claimed = accept(prefix)
        except (SyntaxError, IndexError, TypeError, ValueError, struct.error):
            continue  # as Image.open takes a signature test that fails
        if claimed and not isinstance(claimed, str):  # a string is a warning, no claim
            return False
    return True


def register():
    """Registers the format with Pillow; importing the package does it."""
    # Pillow's own formats first: they know their signatures, while the
    # finder weighs the whole file.
    Image.init()
    Image.register_open(FORMAT, MacPaintImageFile, _accept)
    Image.register_decoder(FORMAT, _RasterDecoder)
    Image.register_extensions(FORMAT, [".mac", ".pntg", ".pnt"])
    Image.register_mime(FORMAT, "image/x-macpaint")


register()
