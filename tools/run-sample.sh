#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Linux module and mpconvert, and
# converts the project's sample MacPaint picture to build/sample.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
build/linux/bin/mpconvert build/linux/sample/sample.mac -o build/sample.png
echo "sample picture: $(pwd)/build/sample.png"
