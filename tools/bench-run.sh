#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark, runs every row with repetitions and writes the JSON,
# the tables (Markdown) and the chart that BENCHMARKS.md shows. Repetitions
# of all rows are interleaved at random, so that a burst of load from other
# work on the machine spreads over the rows instead of landing on one.
#
#   tools/bench-run.sh [REPETITIONS [MIN_TIME_S]]
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-10}
min_time=${2:-0.2}
out=build/linux/bench

cmake --preset linux >/dev/null
cmake --build --preset linux --target macpaint_bench
build/linux/bin/macpaint_bench --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json
tools/bench-report.py "$out/results.json" --chart bench/chart.png | tee "$out/tables.md"
