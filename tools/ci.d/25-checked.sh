#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checked-linux preset: every test of correct use, the example host and
# mpconvert on the checked module, whose first report aborts. The misuse
# table (tests/checked) runs in every preset, on macpaint-checked beside the
# module; 26-checked-hosts.sh and 27-checked-wine.sh take the checked module
# from outside, and 28-checked-windows.sh runs this suite under wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset checked-linux >/dev/null
cmake --build --preset checked-linux
ctest --preset checked-linux
