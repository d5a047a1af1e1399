#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, and only those
# that are missing. Runs as root, or through sudo.
set -euo pipefail

packages=(
  cmake make gcc g++ clang libclang-rt-14-dev
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine64
  netpbm libpng-dev zlib1g-dev libz-mingw-w64-dev valgrind
  clang-format clang-tidy-14
)
packages+=(python3)  # tools/make-sample.py draws the sample at build time
packages+=(libtiff-dev libgraphicsmagick1-dev gnuplot-nox python3)  # bench
packages+=(gcovr)  # tools/coverage.sh
packages+=(pkg-config gdb)  # the consumer test; a source line through the packaged debug file
packages+=(clang-14 lld-14)  # the Windows build: clang for the mingw target, lld for its PDBs
packages+=(llvm-14)  # llvm-pdbutil-14 checks the PDBs; llvm-dlltool-14 makes macpaint.lib; llvm-nm-14, llvm-readobj-14, llvm-lib-14 check it
packages+=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info)  # the gdk-pixbuf loader and its tests
packages+=(python3-pil python3-pytest)  # the Pillow plugin and its tests
packages+=(hfsutils macutils)  # the container tests: HFS volumes and BinHex files made by the real tools
packages+=(libdeflate-dev libdeflate-dev:arm64 dpkg-dev)  # mpconvert's PNG; dpkg-dev unpacks libdeflate's source for the Windows build
packages+=(optipng zopfli)  # the PNG bench's peers
# linux-arm64: the aarch64 cross toolchain, the arm64 libraries mpconvert
# links and the C++ runtime its programs run with under qemu-user (multiarch),
# and qemu-user.
packages+=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 zlib1g-dev:arm64 libstdc++6:arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  [ "$(id -u)" -eq 0 ] && dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64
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
