#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, and only those
# that are missing. Runs as root, or through sudo.
set -euo pipefail

# Debian 12 names clang's runtime, clang-tidy and llvm by version 14; Debian
# 13 has no version 14, and no hfsutils.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
packages=(
  cmake make gcc g++ clang
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine64
  netpbm libpng-dev zlib1g-dev libz-mingw-w64-dev valgrind
  clang-format
)
packages+=(python3)  # tools/make-sample.py draws the sample at build time
packages+=(time)  # /usr/bin/time -v: the container limits test's peak memory
packages+=(strace)  # the container limits test: how many times each container is opened
packages+=(libtiff-dev libgraphicsmagick1-dev gnuplot-nox python3)  # bench
packages+=(bubblewrap)  # the glycin loader's test enters the Debian 13 root with it, so glycin can sandbox inside
packages+=(gcovr)  # tools/coverage.sh
packages+=(pkg-config gdb)  # the consumer test; a source line through the packaged debug file
packages+=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info)  # the gdk-pixbuf loader and its tests
packages+=(libgtk-4-dev)  # GTK 4 textures over the loader, in its tests
packages+=(python3-pil python3-pytest)  # the Pillow plugin and its tests
packages+=(python3-setuptools python3-wheel python3-pip python3-venv)  # the plugin built and installed with pip
packages+=(macutils)  # the container tests: BinHex files made by the real tool
packages+=(libdeflate-dev dpkg-dev)  # mpconvert's PNG; dpkg-dev unpacks libdeflate's source for the Windows build
packages+=(optipng zopfli)  # the PNG bench's peers
# linux-arm64: the aarch64 cross toolchain, the arm64 libraries mpconvert
# links and the C++ runtime its programs run with under qemu-user (multiarch),
# and qemu-user.
packages+=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 zlib1g-dev:arm64 libdeflate-dev:arm64 libstdc++6:arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  [ "$(id -u)" -eq 0 ] && dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64
fi
# The Windows build: clang for the mingw target, lld for its PDBs;
# llvm-pdbutil checks the PDBs; llvm-dlltool makes macpaint.lib; llvm-nm,
# llvm-readobj, llvm-lib check it. The container tests' HFS volumes are made
# by the real tools (hfsutils).
if [ "$release" = 12 ]; then
  packages+=(clang-14 lld-14 llvm-14 libclang-rt-14-dev clang-tidy-14)
  packages+=(hfsutils)
else
  packages+=(lld llvm libclang-rt-dev clang-tidy)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
