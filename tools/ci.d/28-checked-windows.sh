#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checked-windows preset: 25-checked.sh's suite on the checked DLL,
# under wine, in a lane of its own (about a minute from scratch).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset checked-windows >/dev/null
cmake --build --preset checked-windows
ctest --preset checked-windows
