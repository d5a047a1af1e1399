#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: windows
# macpaint-checked.dll from outside, under wine, with the windows preset's
# own hosts: mpconvert --module and the example host decode the committed
# pictures exactly as with macpaint.dll, with no report.
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
tests/scripts/checked_hosts_test.sh build/windows/bin build/checked-hosts/windows cmake/wine-run.sh "" \
  tests/fixtures/*.mac examples/sample.mac
