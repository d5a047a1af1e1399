#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds both targets with warnings as errors
# and runs every test: natively on Linux, and the Windows build under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

status=0
run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" -DMACPAINT_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" || status=1
}

run_preset linux
run_preset windows

echo "=== formatting"
if ! tools/check-format.sh; then
  status=1
fi

exit $status
