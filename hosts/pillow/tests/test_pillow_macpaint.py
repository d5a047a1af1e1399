# SPDX-License-Identifier: MIT
"""The Pillow plugin as a Python program uses it, against mpconvert. Runs on
every Pillow the tree is tested with (9.4 and 11).

The environment names the build's files: MACPAINT_MODULE, MACPAINT_FINDER,
MPCONVERT, MACPAINT_FIXTURES and MACPAINT_ODD_FILES (hosts/odd_files.py)."""
import importlib.util
import io
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import pillow_macpaint
from pillow_macpaint import _native

FIXTURES = Path(os.environ["MACPAINT_FIXTURES"])
MPCONVERT = os.environ["MPCONVERT"]
PACKAGE_PARENT = Path(pillow_macpaint.__file__).resolve().parent.parent
ODD_FILES = Path(os.environ["MACPAINT_ODD_FILES"])
sys.path.insert(0, str(ODD_FILES.parent.parent / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import made_containers  # noqa: E402
from macpaint_files import HEADER_BYTES, LINE_BYTES, macbinary, walk_runs  # noqa: E402


def odd_files_module():
    source = importlib.util.spec_from_file_location("odd_files", ODD_FILES)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def odd(tmp_path_factory):
    folder = tmp_path_factory.mktemp("odd")
    odd_files_module().make(FIXTURES / "sparse.mac", FIXTURES / "sparse.pbm", folder)
    return folder


def fixture_raster(name):
    with Image.open(FIXTURES / f"{name}.pbm") as source:
        return source.tobytes()


def mpconvert_raster(path, tmp_path):
    """mpconvert's PBM of the file (--force: refusals are tested apart), as
    Pillow reads a PBM: mode "1"."""
    out = tmp_path / (Path(path).name + ".pbm")
    done = subprocess.run([MPCONVERT, "--force", "-f", "pbm", "-o", str(out), str(path)],
                          stderr=subprocess.DEVNULL)
    # 5: written, but damaged or doubtful (a cut file, one converted with --force).
    assert done.returncode in (0, 5), done
    with Image.open(out) as reference:
        assert reference.format == "PPM"
        return reference.tobytes()


def open_files():
    return len(os.listdir("/proc/self/fd"))


@pytest.fixture
def no_file_left_open():
    """Fails a test that leaves a file open (Pillow and the plugin close
    what they opened by name, on every error too)."""
    before = open_files()
    yield
    assert open_files() == before, "a file was left open"


def opened(path_or_file):
    with Image.open(path_or_file) as picture:
        assert (picture.format, picture.mode, picture.size) == ("MACPAINT", "1", (576, 720))
        return picture.tobytes(), dict(picture.info)


@pytest.mark.parametrize("name", ["ramp", "sparse", "text"])
def test_fixture_is_mpconverts_picture(name, tmp_path, no_file_left_open):
    raster, info = opened(FIXTURES / f"{name}.mac")
    assert raster == mpconvert_raster(FIXTURES / f"{name}.mac", tmp_path) == fixture_raster(name)
    assert (info["verdict"], info["wrapper"], info["packing"], info["notes"]) == ("convert", "none", "per line", [])
    assert "verdict: convert" in info["report"]
    with Image.open(FIXTURES / f"{name}.mac") as picture:
        assert (picture.n_frames, picture.is_animated, picture.tell()) == (1, False, 0)
        picture.verify()
        assert picture.fp is None


# What each odd file holds: the fixture's picture behind a lost type code or
# a prefix, and packed as one stream (netpbm's continuous decoder agrees).
@pytest.mark.parametrize("name, wrapper, packing", [
    ("lost-type.bin", "MacBinary II", "per line"),
    ("prefixed.mac", "none", "per line"),
    ("one-stream.mac", "none", "one stream"),
])
def test_odd_file_holds_the_fixture(name, wrapper, packing, odd):
    raster, info = opened(odd / name)
    assert raster == fixture_raster("sparse")
    netpbm = subprocess.run(["macptopbm", str(odd / "one-stream.mac")], capture_output=True, check=True).stdout
    assert netpbm == (FIXTURES / "sparse.pbm").read_bytes()
    assert (info["wrapper"], info["packing"]) == (wrapper, packing)
    assert info["note"] and info["notes"] == [info["note"]], "a repair is named in the note, with no warning"
    if name == "lost-type.bin":
        assert info["macbinary"]["type"] == "BINA" and info["macbinary"]["name"] == "Café"  # Mac Roman 0x8E


def test_cut_picture_is_truncated_unless_pillow_is_told(odd, tmp_path, monkeypatch, no_file_left_open):
    cut = odd / "cut-off.mac"
    with Image.open(cut) as picture:
        with pytest.raises(OSError, match="^image file is truncated$"):
            picture.load()
        assert picture.fp is None or picture.fp.closed
    with Image.open(cut) as picture:
        with pytest.raises(OSError, match="truncated"):
            picture.verify()
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    raster, info = opened(cut)
    assert raster == mpconvert_raster(cut, tmp_path)
    assert info["end"] == "cut" and info["cut line"] > 0
    assert any("cut" in line for line in info["notes"])


def one_line_too_long(data):
    """The picture with its first line that ends in a repeat run given one
    copy more, so that the line runs past its end: damage, not a cut."""
    runs = walk_runs(data, HEADER_BYTES)
    while True:
        written = 0
        while written < LINE_BYTES:
            last, _, length = next(runs)
            written += length
        if 0x81 < data[last] <= 0xFF and written == LINE_BYTES:
            return data[:last] + bytes([data[last] - 1]) + data[last + 1:]


def test_verify_refuses_a_damaged_picture_that_loads(no_file_left_open, tmp_path):
    damaged = tmp_path / "damaged.mac"
    damaged.write_bytes(one_line_too_long((FIXTURES / "sparse.mac").read_bytes()))
    with Image.open(damaged) as picture:
        assert picture.info["verdict"] == "doubtful" and picture.info["warnings"]
        with pytest.raises(OSError, match="^broken MacPaint picture: "):
            picture.verify()
    with Image.open(damaged) as picture:
        assert picture.tobytes() == mpconvert_raster(damaged, tmp_path), "loaded as the module reads it"


def test_file_objects():
    data = (FIXTURES / "text.mac").read_bytes()
    from_bytes, _ = opened(io.BytesIO(data))
    with open(FIXTURES / "text.mac", "rb") as file:
        from_file, _ = opened(file)
        assert not file.closed, "a file the caller opened is the caller's to close"
    from_path, _ = opened(str(FIXTURES / "text.mac"))
    assert from_bytes == from_file == from_path


def no_pictures(odd):
    """Files with no picture in them, by their names."""
    text = (FIXTURES / "text.mac").read_bytes()
    return {
        "empty.mac": b"",
        "hundred.mac": text[:100],
        "header-alone.mac": text[:512],
        "program.mac": b"\x7fELF\x02\x01\x01" + bytes(range(256)) * 32,
        "refused.png": (odd / "refused.png").read_bytes(),
        "._lonely.mac": made_containers.applesingle(b"lonely.mac", text, double=True),
        "notes.hqx": made_containers.binhex(b"notes", b"no picture here\r" * 40, b"TEXT", b"ttxt"),
        "texts.mfs": made_containers.mfs_volume([(b"notes", b"TEXT", b"no picture here\r" * 40)]),
    }


@pytest.mark.parametrize("name", ["empty.mac", "hundred.mac", "header-alone.mac", "program.mac", "refused.png",
                                  "._lonely.mac", "notes.hqx", "texts.mfs"])
def test_no_picture_is_unidentified(name, odd, tmp_path, no_file_left_open):
    """Whatever holds no picture gets Pillow's own error, from a name and
    from a stream, never a black picture."""
    path = tmp_path / name
    path.write_bytes(no_pictures(odd)[name])
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(path.read_bytes()))
    if len(path.read_bytes()) >= 16:
        with pytest.raises(_native.Refused, match="^not a MacPaint picture"):
            _native.pictures(path.read_bytes())


@pytest.mark.parametrize("length", [600, 1000, 3000, 4000, 20000, 65536])
def test_random_bytes_are_no_picture(length, no_file_left_open, tmp_path):
    """Noise of any length is refused, never a picture of noise (asked of
    this plugin alone: another format of Pillow's may take some noise)."""
    noise = tmp_path / "noise.mac"
    noise.write_bytes(random.Random(length).randbytes(length))
    with pytest.raises(UnidentifiedImageError):
        Image.open(noise, formats=[pillow_macpaint.FORMAT])
    with pytest.raises(_native.Refused, match="^not a MacPaint picture"):
        _native.pictures(noise.read_bytes())


# Broken files of formats that Pillow knows by their first bytes: they stay
# that format's failures and never reach the finder.
BROKEN_OTHERS = {
    "png": b"\x89PNG\r\n\x1a\n" + bytes(40),
    "gif": b"GIF89a" + bytes(40),
    "bmp": b"BM" + bytes(40),
    "ico": b"\0\0\1\0" + bytes(40),
    "webp": b"RIFF\x30\0\0\0WEBPVP8 " + bytes(28),
    "tiff": b"II*\0" + bytes(40),
    "jpeg": b"\xff\xd8\xff\xe0" + bytes(40),
}


@pytest.mark.parametrize("kind", sorted(BROKEN_OTHERS))
def test_broken_file_of_another_format_stays_its_own(kind, monkeypatch):
    def examined(*_):
        raise AssertionError("the finder was asked")

    monkeypatch.setattr(_native, "pictures", examined)
    assert not pillow_macpaint._accept(BROKEN_OTHERS[kind][:16])
    with pytest.raises(OSError):  # UnidentifiedImageError, or that format's own complaint
        Image.open(io.BytesIO(BROKEN_OTHERS[kind]))


def containers(tmp_path):
    """Containers of the fixtures, by file name: what each holds, in order,
    as the fixtures' names."""
    text, ramp, sparse = ((FIXTURES / f"{n}.mac").read_bytes() for n in ("text", "ramp", "sparse"))
    files = {
        "text.hqx": (made_containers.binhex(b"Text", text), ["text"]),
        "ramp.as": (made_containers.applesingle(b"Ramp", ramp), ["ramp"]),
        "._sparse.mac": (made_containers.applesingle(b"sparse.mac", b"", double=True), ["sparse"]),
        "text.bin": (macbinary(text), ["text"]),
        "pictures.mfs": (made_containers.mfs_volume([(b"Ramp", b"PNTG", ramp), (b"readme", b"TEXT", b"hello\r"),
                                                     (b"Text", b"PNTG", text), (b"Sparse\0\x8e", b"PNTG", sparse)]),
                         ["ramp", "text", "sparse"]),
    }
    (tmp_path / "sparse.mac").write_bytes(sparse)  # the data fork beside ._sparse.mac
    for name, (data, _) in files.items():
        (tmp_path / name).write_bytes(data)
    return {name: held for name, (_, held) in files.items()}


def test_containers_open_at_their_first_picture_and_walk_the_rest(tmp_path, no_file_left_open):
    for name, held in containers(tmp_path).items():
        assert pillow_macpaint._accept((tmp_path / name).read_bytes()[:16]), name
        with Image.open(tmp_path / name) as picture:
            assert (picture.format, picture.n_frames, picture.is_animated) == ("MACPAINT", len(held), len(held) > 1)
            seen = []
            for frame, fixture in enumerate(held):
                picture.seek(frame)
                assert picture.tell() == frame
                assert picture.tobytes() == fixture_raster(fixture), f"{name}, picture {frame}"
                seen.append(picture.info.get("member"))
            with pytest.raises(EOFError):
                picture.seek(len(held))
            picture.seek(0)
            assert picture.tobytes() == fixture_raster(held[0]), "back to the first picture"
        if name.endswith(".mfs"):
            assert seen == ["Ramp", "Text", "Sparse\\x00\\x8e"] and picture.info["container"] == "an MFS volume"


@pytest.mark.skipif(not shutil.which("hexbin"), reason="macutils' hexbin is not installed")
def test_made_binhex_is_what_macutils_reads(tmp_path):
    data = (FIXTURES / "text.mac").read_bytes()
    (tmp_path / "text.hqx").write_bytes(made_containers.binhex(b"Text", data))
    subprocess.run(["hexbin", "-d", "text.hqx"], cwd=tmp_path, check=True, capture_output=True)
    assert (tmp_path / "Text.data").read_bytes() == data


def test_register_again_and_mode():
    pillow_macpaint.register()
    factory, accept = Image.OPEN[pillow_macpaint.FORMAT]
    assert factory is pillow_macpaint.MacPaintImageFile and accept is pillow_macpaint._accept
    assert Image.MIME[pillow_macpaint.FORMAT] == "image/x-macpaint"
    with Image.open(FIXTURES / "text.mac") as picture:
        assert picture.mode == "1" and picture.convert("L").getextrema() == (0, 255)


def run_python(code_or_args, environment):
    return subprocess.run([sys.executable] + code_or_args, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(PACKAGE_PARENT), **environment))


@pytest.mark.parametrize("variable, file_name, what", [
    ("MACPAINT_MODULE", "libmacpaint.so", "MacPaint reader module"),
    ("MACPAINT_FINDER", "libmacpaint_finder.so", "MacPaint finder library"),
])
def test_missing_library_names_the_file(variable, file_name, what, tmp_path):
    missing = tmp_path / "nowhere" / file_name
    code = ("import pillow_macpaint\nfrom PIL import Image\n"
            f"Image.open({str(FIXTURES / 'text.mac')!r})\n")
    result = run_python(["-c", code], {variable: str(missing)})
    assert result.returncode != 0
    assert "MissingLibrary" in result.stderr and str(missing) in result.stderr
    result = run_python(["-m", "pillow_macpaint", str(FIXTURES / "text.mac"), str(tmp_path / "out.png")],
                        {variable: str(missing)})
    assert result.returncode == 1
    assert f"the {what} was not found: looked for {missing}" in result.stderr


def test_finder_of_another_version_is_named(tmp_path):
    code = "import pillow_macpaint\nfrom pillow_macpaint import _native\n_native.libraries()\n"
    result = run_python(["-c", code], {"MACPAINT_FINDER": os.environ["MACPAINT_MODULE"]})
    assert result.returncode != 0
    assert f"MissingLibrary: pillow_macpaint: {os.environ['MACPAINT_MODULE']} has no mpfFind" in result.stderr


@pytest.mark.parametrize("name, data", [
    ("text.mac", None),
    ("text.hqx", lambda: made_containers.binhex(b"Text", (FIXTURES / "text.mac").read_bytes())),
])
def test_command_converts(name, data, tmp_path):
    source = FIXTURES / name if data is None else tmp_path / name
    if data is not None:
        source.write_bytes(data())
    out = tmp_path / "text.png"
    result = run_python(["-m", "pillow_macpaint", str(source), str(out)], {})
    assert result.returncode == 0, result.stderr
    with Image.open(out) as converted:
        assert converted.convert("1").tobytes() == fixture_raster("text")


def test_command_says_why_it_refuses(tmp_path):
    (tmp_path / "empty.mac").write_bytes(b"")
    result = run_python(["-m", "pillow_macpaint", str(tmp_path / "empty.mac"), str(tmp_path / "out.png")], {})
    assert result.returncode == 1 and not (tmp_path / "out.png").exists()
    assert "empty.mac: not a MacPaint picture" in result.stderr
