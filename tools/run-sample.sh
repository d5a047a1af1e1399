#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a fresh Debian machine, builds what the sample needs (the module,
# the stand-ins and mpconvert; no tests, no benchmark) in build/sample, and
# converts the project's sample MacPaint picture to build/sample.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/sample -DMACPAINT_SAMPLEHOST=ON >/dev/null
cmake --build build/sample -j 4
build/sample/bin/mpconvert build/sample/sample/sample.mac -o build/sample.png
echo "sample picture: $(pwd)/build/sample.png"
