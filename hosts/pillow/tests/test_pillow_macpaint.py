# SPDX-License-Identifier: MIT
"""The Pillow plugin as a Python program uses it, against mpconvert.

The environment names the build's files: MACPAINT_MODULE, MACPAINT_FINDER,
MPCONVERT, MACPAINT_FIXTURES and MACPAINT_ODD_FILES (hosts/odd_files.py)."""
import importlib.util
import io
import os
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image, UnidentifiedImageError

import pillow_macpaint
from pillow_macpaint import _native

FIXTURES = Path(os.environ["MACPAINT_FIXTURES"])
MPCONVERT = os.environ["MPCONVERT"]
PACKAGE_PARENT = Path(pillow_macpaint.__file__).resolve().parent.parent


def odd_files_module():
    source = importlib.util.spec_from_file_location("odd_files", os.environ["MACPAINT_ODD_FILES"])
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def odd(tmp_path_factory):
    folder = tmp_path_factory.mktemp("odd")
    odd_files_module().make(FIXTURES / "sparse.mac", FIXTURES / "sparse.pbm", folder)
    return folder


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


def opened(path_or_file):
    with Image.open(path_or_file) as picture:
        assert (picture.format, picture.mode, picture.size) == ("MACPAINT", "1", (576, 720))
        return picture.tobytes(), dict(picture.info)


@pytest.mark.parametrize("name", ["ramp", "sparse", "text"])
def test_fixture_is_mpconverts_picture(name, tmp_path):
    raster, info = opened(FIXTURES / f"{name}.mac")
    assert raster == mpconvert_raster(FIXTURES / f"{name}.mac", tmp_path)
    with Image.open(FIXTURES / f"{name}.pbm") as source:
        assert raster == source.tobytes()
    assert (info["verdict"], info["wrapper"], info["packing"], info["notes"]) == ("convert", "none", "per line", [])
    assert "verdict: convert" in info["report"]


# What each odd file holds: the fixture's picture behind a lost type code or
# a prefix, and packed as one stream (netpbm's continuous decoder agrees);
# of a cut file, the module's own reading, as mpconvert gives it.
@pytest.mark.parametrize("name, wrapper, packing", [
    ("lost-type.bin", "MacBinary II", "per line"),
    ("prefixed.mac", "none", "per line"),
    ("one-stream.mac", "none", "one stream"),
])
def test_odd_file_holds_the_fixture(name, wrapper, packing, odd, tmp_path):
    raster, info = opened(odd / name)
    with Image.open(FIXTURES / "sparse.pbm") as source:
        assert raster == source.tobytes()
    netpbm = subprocess.run(["macptopbm", str(odd / "one-stream.mac")], capture_output=True, check=True).stdout
    assert netpbm == (FIXTURES / "sparse.pbm").read_bytes()
    assert (info["wrapper"], info["packing"]) == (wrapper, packing)
    assert info["note"] and info["notes"] == [info["note"]], "a repair is named in the note, with no warning"
    if name == "lost-type.bin":
        assert info["macbinary"]["type"] == "BINA" and info["macbinary"]["name"] == "Café"  # Mac Roman 0x8E


def test_cut_off_file_is_mpconverts_picture(odd, tmp_path):
    raster, info = opened(odd / "cut-off.mac")
    assert raster == mpconvert_raster(odd / "cut-off.mac", tmp_path)
    assert info["end"] == "cut" and info["cut line"] > 0
    assert any("cut" in line for line in info["notes"])


def test_file_objects():
    data = (FIXTURES / "text.mac").read_bytes()
    from_bytes, _ = opened(io.BytesIO(data))
    with open(FIXTURES / "text.mac", "rb") as file:
        from_file, _ = opened(file)
    from_path, _ = opened(str(FIXTURES / "text.mac"))
    assert from_bytes == from_file == from_path


def test_refused_file_is_left_to_other_formats(tmp_path):
    executable = tmp_path / "program.mac"
    executable.write_bytes(b"\x7fELF\x02\x01\x01" + bytes(range(256)) * 32)
    with pytest.raises(_native.Refused, match="not a MacPaint picture"):
        _native.decode(executable.read_bytes())
    with pytest.raises(UnidentifiedImageError):
        Image.open(executable)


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


def test_command_converts(tmp_path):
    out = tmp_path / "text.png"
    result = run_python(["-m", "pillow_macpaint", str(FIXTURES / "text.mac"), str(out)], {})
    assert result.returncode == 0, result.stderr
    with Image.open(out) as converted, Image.open(FIXTURES / "text.pbm") as source:
        assert converted.convert("1").tobytes() == source.tobytes()
