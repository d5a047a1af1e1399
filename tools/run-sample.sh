#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a fresh Debian machine, builds what the sample needs (the module,
# the stand-ins and mpconvert; no tests, no benchmark) with the sample preset
# in build/sample, and converts the project's sample MacPaint picture to
# build/sample.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset sample >/dev/null
cmake --build --preset sample
build/sample/bin/mpconvert build/sample/sample/sample.mac -o build/sample.png
echo "sample picture: $(pwd)/build/sample.png"
