#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: windows
# macpaint-checked.dll from outside, under wine, with the windows preset's
# own hosts: mpconvert --module and the example host decode the committed
# pictures exactly as with macpaint.dll, with no report; copies of the
# example host that each make one mistake get its report and do not crash.
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
tests/scripts/checked_hosts_test.sh build/windows/bin build/checked-hosts/windows cmake/wine-run.sh \
  x86_64-w64-mingw32-gcc-posix \
  tests/fixtures/*.mac examples/sample.mac
