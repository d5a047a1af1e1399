#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a fresh Debian machine, builds both targets with warnings as errors
# (the presets ask for them) and runs every test: natively on Linux, and the
# Windows build under wine64.
# Further checks (sanitizers, fuzzing, valgrind, benchmarks) are the steps in
# tools/ci.d/, run in name order after the two presets.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# Every build and test run below, the CI steps' too, takes as many jobs as
# the machine has cores, unless the caller says otherwise.
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cores}

status=0
# A failing step is named on a line of its own, which the CI summary repeats.
failed() {
  echo "=== FAILED: $1 (exit status $2)"
  status=1
}
run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" || failed "$preset: test" $?
}

run_preset linux
run_preset windows

for step in tools/ci.d/*.sh; do
  [ -e "$step" ] || continue
  name=$(basename "$step" .sh)
  echo "=== $name"
  bash "$step" || failed "$name" $?
done

echo "=== formatting"
tools/check-format.sh || failed formatting $?
echo "=== licence lines"
tools/check-spdx.sh || failed "licence lines" $?

exit $status
