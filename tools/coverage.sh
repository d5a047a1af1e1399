#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Branch coverage of the module's own code (frame/ and reader/) by the linux
# test suite, the fuzz corpus replay included. Not a gate: it prints the
# summary and the uncovered branches, and writes an HTML report to
# build/coverage/report/index.html.
#
#   tools/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/coverage
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DMACPAINT_TESTS=ON -DMACPAINT_SAMPLEHOST=ON -DMACPAINT_GDK_PIXBUF=OFF -DMACPAINT_PILLOW=OFF \
  -DMACPAINT_INSTALL_LAYOUT=package \
  -DCMAKE_C_FLAGS="--coverage -fprofile-update=atomic" \
  -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" >/dev/null
cmake --build "$build" -j4 >/dev/null
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j4 --output-on-failure >/dev/null || echo "coverage: some tests failed" >&2
mkdir -p "$build/report"
gcovr_args=(--root . --object-directory "$build" --exclude-directories "$build/CMakeFiles/[0-9].*" --exclude-directories ".*/wineprefix" --filter 'frame/' --filter 'reader/'
  --branches --exclude-unreachable-branches --exclude-throw-branches)
gcovr "${gcovr_args[@]}" --txt
gcovr "${gcovr_args[@]}" --html-details "$build/report/index.html" >/dev/null
