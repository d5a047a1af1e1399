#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures, builds and packages one release preset from a fresh cache,
# with every package that some build of the project looks for switched off
# (CMAKE_DISABLE_FIND_PACKAGE_<Name>) except zlib for mpconvert, which also
# links libdeflate (found as a library; the Windows release builds it from
# Debian's source, fetched through apt-get source): a release needs nothing
# but the compilers, CMake and those two. The names
# are those the project's CMake files ask for, and the optional ones the
# other builds use, so that a new find_package is covered as it comes.
#
#   tools/release-build.sh release-linux|release-windows
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
mkdir -p build

mapfile -t names < <({
  printf '%s\n' GTest benchmark TIFF GraphicsMagick PkgConfig Python3 Python Git
  # The file list comes from git when it is there; a copy of the sources
  # without .git is searched as it lies.
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*CMakeLists.txt' '*.cmake' | xargs -0 cat
  else
    find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 | xargs -0 cat
  fi | grep -o -E 'find_package\( *[A-Za-z0-9_]+' | sed -E 's/find_package\( *//'
} | grep -v -x -E 'PNG|ZLIB|Threads' | sort -u)
disable=()
for name in "${names[@]}"; do
  disable+=("-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON")
done
echo "$preset: configured without ${names[*]}"

cmake --preset "$preset" --fresh "${disable[@]}" >"build/$preset.configure.log" 2>&1 || {
  cat "build/$preset.configure.log"
  exit 1
}
cmake --build --preset "$preset"
cpack --preset "$preset" >"build/$preset.package.log" 2>&1 || {
  cat "build/$preset.package.log"
  exit 1
}
grep -E 'package: .* generated' "build/$preset.package.log"
