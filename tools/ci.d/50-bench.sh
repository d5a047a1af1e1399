#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: linux
# Builds the benchmark and runs it in a short mode: every row, on every input
# and at every thread count, must store exactly the input's raster. No timing
# is judged here; the numbers printed are too short to mean anything.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset linux >/dev/null
cmake --build --preset linux --target macpaint_bench
build/linux/bin/macpaint_bench --check-only
# The timed loops too, once or a few times each: they check before and after.
build/linux/bin/macpaint_bench --benchmark_min_time=0.001 >/dev/null
echo "bench: every row exact"
