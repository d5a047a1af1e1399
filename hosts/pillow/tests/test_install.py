# SPDX-License-Identifier: MIT
"""The plugin installed as its users install it: a wheel and a source tree
through pip, offline and with --no-build-isolation, into a venv and into a
system Python's layout; and the rule by which an installed plugin finds the
native libraries.

Besides the variables of test_pillow_macpaint.py, MACPAINT_LIBRARY_DIR names
the build's folder of the four libraries. Nothing is written into the source
tree: each build works on a copy of the package."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import pytest

FIXTURES = Path(os.environ["MACPAINT_FIXTURES"])
LIBRARY_DIR = Path(os.environ["MACPAINT_LIBRARY_DIR"])
PACKAGE_SOURCE = Path(__file__).resolve().parent.parent  # hosts/pillow
TREE = PACKAGE_SOURCE.parent.parent
LIBRARIES = ["libmacpaint.so", "libmacpaint_finder.so", "liboptlib.so", "libhostkit.so"]
PLATFORM = re.sub(r"[-.]", "_", sysconfig.get_platform())
PYTHON = "/usr/bin/python3"  # Debian's, whose Pillow a --system-site-packages venv sees

# Opens a fixture with whatever pillow_macpaint the Python finds, and says
# where the package and its module came from.
OPEN_A_PICTURE = f"""
import pillow_macpaint
from pillow_macpaint import _native
from PIL import Image
with Image.open({str(FIXTURES / 'text.mac')!r}) as picture:
    picture.load()
    assert (picture.format, picture.size) == ("MACPAINT", (576, 720))
print(pillow_macpaint.__file__)
print(_native.libraries().module_path)
print(_native.libraries().finder_path)
"""


def clean_environment(**extra):
    """The environment of a user's shell: none of the test run's variables
    that point at the build or at the source tree."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("MACPAINT_") and k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment.update(extra)
    return environment


def run(command, cwd, **environment):
    result = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True,
                            env=clean_environment(**environment))
    assert result.returncode == 0, f"{command}:\n{result.stdout}\n{result.stderr}"
    return result.stdout.splitlines()


def copy_of_the_tree(where):
    """The source tree as pip sees it, with a copy of the package in it (pip
    builds in place, and the build's leavings stay in the copy)."""
    tree = where / "tree"
    (tree / "hosts").mkdir(parents=True)
    for entry in TREE.iterdir():
        if entry.name not in ("build", "out", ".git", "hosts"):
            (tree / entry.name).symlink_to(entry)
    for entry in (TREE / "hosts").iterdir():
        if entry.name != "pillow":
            (tree / "hosts" / entry.name).symlink_to(entry)
    shutil.copytree(PACKAGE_SOURCE, tree / "hosts" / "pillow",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    return tree / "hosts" / "pillow"


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    where = tmp_path_factory.mktemp("wheel")
    source = copy_of_the_tree(where)
    run([PYTHON, "-m", "pip", "wheel", "--no-index", "--no-build-isolation", "--no-deps", "-w", where / "out",
         source], where, MACPAINT_LIBRARY_DIR=str(LIBRARY_DIR))
    (built,) = (where / "out").glob("*.whl")
    return built


def venv(folder):
    run([PYTHON, "-m", "venv", "--system-site-packages", folder], folder.parent)
    return folder / "bin" / "python"


def test_wheel_is_of_this_platform_and_holds_the_libraries(wheel):
    assert wheel.name.endswith(f"-py3-none-{PLATFORM}.whl"), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        wheel_file = archive.read(next(n for n in names if n.endswith(".dist-info/WHEEL"))).decode()
    assert {f"pillow_macpaint/{name}" for name in LIBRARIES + ["__init__.py", "_native.py"]} <= names
    assert "Root-Is-Purelib: false" in wheel_file


def test_wheel_into_a_venv_uses_its_own_libraries(wheel, tmp_path):
    python = venv(tmp_path / "venv")
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", wheel], tmp_path)
    package, module, finder = run([python, "-c", OPEN_A_PICTURE], tmp_path)
    folder = Path(package).parent
    assert folder.is_relative_to(tmp_path / "venv")
    assert (Path(module), Path(finder)) == (folder / "libmacpaint.so", folder / "libmacpaint_finder.so")


def test_source_tree_into_a_venv_builds_the_libraries(tmp_path):
    """`pip install hosts/pillow`, with no library folder named: the package
    builds the module and the finder with CMake."""
    if not shutil.which("cmake"):
        pytest.skip("no cmake")
    python = venv(tmp_path / "venv")
    source = copy_of_the_tree(tmp_path)
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", source], tmp_path,
        CMAKE_BUILD_PARALLEL_LEVEL="4")
    package, module, _ = run([python, "-c", OPEN_A_PICTURE], tmp_path)
    assert Path(module) == Path(package).parent / "libmacpaint.so"


def test_wheel_into_a_system_python(wheel, tmp_path):
    """Into a system Python's own layout, under --root: what a pip install
    as root writes, without touching this machine's Python."""
    run([PYTHON, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-deps",
         "--break-system-packages", "--root", tmp_path / "root", wheel], tmp_path)
    (init,) = (tmp_path / "root").rglob("pillow_macpaint/__init__.py")
    site = init.parent.parent
    assert site.name in ("dist-packages", "site-packages"), site
    package, module, _ = run([PYTHON, "-c", OPEN_A_PICTURE], tmp_path, PYTHONPATH=str(site))
    assert Path(module) == init.parent / "libmacpaint.so"


def package_alone(folder):
    shutil.copytree(PACKAGE_SOURCE / "pillow_macpaint", folder / "pillow_macpaint",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so"))
    return folder / "pillow_macpaint"


def put(libraries, folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in libraries:
        shutil.copyfile(LIBRARY_DIR / name, folder / name)


def system_has_the_module():
    try:
        ctypes.CDLL("libmacpaint.so.1")
        return True
    except OSError:
        return False


# The rule, a layout each: where the package lies, where the libraries lie,
# and where the module is then loaded from ("system": by the linker's search).
def layout_package_folder(top):
    package = package_alone(top)
    put(LIBRARIES, package)
    return top, {}, package / "libmacpaint.so"


def layout_prefix(top):
    package = package_alone(top / "prefix" / "lib" / "python3" / "dist-packages")
    put(LIBRARIES[:2], top / "prefix" / "lib")
    put(LIBRARIES[2:], top / "prefix" / "standin" / "lib")
    return package.parent, {}, top / "prefix" / "lib" / "libmacpaint.so"


def layout_system(top):
    """The C parts installed where the system's linker looks: here through
    LD_LIBRARY_PATH, which is part of that search."""
    package = package_alone(top)
    return package.parent, {"LD_LIBRARY_PATH": str(LIBRARY_DIR)}, "libmacpaint.so.1 (the system's library path)"


@pytest.mark.parametrize("layout", [layout_package_folder, layout_prefix, layout_system])
def test_where_the_libraries_are_found(layout, tmp_path):
    path, environment, expected = layout(tmp_path)
    package, module, finder = run([PYTHON, "-c", OPEN_A_PICTURE], tmp_path, PYTHONPATH=str(path), **environment)
    assert module == str(expected)
    assert finder == str(expected).replace("libmacpaint.so", "libmacpaint_finder.so"), "both from one place"


def test_the_package_folder_comes_before_the_prefix(tmp_path):
    path, _, _ = layout_prefix(tmp_path)
    broken = path / "pillow_macpaint" / "libmacpaint.so"
    broken.write_bytes(b"not a library")
    result = subprocess.run([PYTHON, "-c", OPEN_A_PICTURE], capture_output=True, text=True, cwd=tmp_path,
                            env=clean_environment(PYTHONPATH=str(path)))
    assert result.returncode != 0 and f"cannot load the MacPaint reader module {broken}" in result.stderr


def test_nowhere_names_every_place(tmp_path):
    if system_has_the_module():
        pytest.skip("this system has the module on its library path")
    package = package_alone(tmp_path)
    result = subprocess.run([PYTHON, "-c", OPEN_A_PICTURE], capture_output=True, text=True, cwd=tmp_path,
                            env=clean_environment(PYTHONPATH=str(tmp_path)))
    assert result.returncode != 0
    assert (f"the MacPaint reader module was not found: looked for {package / 'libmacpaint.so'} and "
            f"{tmp_path.parent.parent / 'libmacpaint.so'}, then for libmacpaint.so.1 on the system's library path"
            in result.stderr), result.stderr
