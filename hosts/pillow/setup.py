# SPDX-License-Identifier: MIT
"""Builds the wheel with the native libraries inside the package.

The libraries come from MACPAINT_LIBRARY_DIR, a build's folder that holds
libmacpaint.so, libmacpaint_finder.so, liboptlib.so and libhostkit.so (a
CMake build's bin/), or else from a CMake build of the source tree around
this folder, made in setuptools' build folder."""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel  # setuptools 70.1 on
except ImportError:
    from wheel.bdist_wheel import bdist_wheel  # Debian 12's setuptools 66

HERE = Path(__file__).resolve().parent
TREE = HERE.parent.parent
LIBRARIES = ("libmacpaint.so", "libmacpaint_finder.so", "liboptlib.so", "libhostkit.so")


def version():
    """The project's version, as the tree's CMakeLists.txt states it."""
    named = os.environ.get("MACPAINT_VERSION")
    if named:
        return named
    try:
        found = re.search(r"project\(macpaint VERSION ([0-9.]+)", (TREE / "CMakeLists.txt").read_text())
    except OSError:
        found = None
    if not found:
        raise SystemExit("pillow-macpaint: no version: build from the source tree, or set MACPAINT_VERSION")
    return found.group(1)


class BuildWithLibraries(build_py):
    """Copies the native libraries into the built package, stripped."""

    def run(self):
        super().run()
        folder = os.environ.get("MACPAINT_LIBRARY_DIR") or self.build_libraries()
        target = Path(self.build_lib) / "pillow_macpaint"
        strip = shutil.which("strip")
        for name in LIBRARIES:
            source = Path(folder) / name
            if not source.is_file():
                raise SystemExit(f"pillow-macpaint: {source} is missing: set MACPAINT_LIBRARY_DIR to a build's "
                                 "folder of the libraries")
            shutil.copyfile(source, target / name)  # the file itself, not a link
            os.chmod(target / name, 0o755)
            if strip:
                subprocess.run([strip, "--strip-unneeded", str(target / name)], check=True)

    def build_libraries(self):
        if not (TREE / "CMakeLists.txt").is_file() or not shutil.which("cmake"):
            raise SystemExit("pillow-macpaint: set MACPAINT_LIBRARY_DIR to a build's folder of the libraries, "
                             "or build from the source tree with cmake installed")
        build = Path(self.get_finalized_command("build").build_temp) / "native"
        subprocess.run(["cmake", "-S", str(TREE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "macpaint", "macpaint_finder", "optlib",
                        "hostkit", "--parallel", os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")], check=True)
        return build / "bin"


class PlatformWheel(bdist_wheel):
    """A wheel of this platform (the libraries are native) for any Python 3:
    the package reaches them through ctypes, not through Python's C API."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


class NativeDistribution(Distribution):
    def has_ext_modules(self):
        return True  # installed into platlib, as native code belongs


setup(version=version(), distclass=NativeDistribution,
      cmdclass={"build_py": BuildWithLibraries, "bdist_wheel": PlatformWheel})
