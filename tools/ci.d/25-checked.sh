#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checked module. Its misuse table (tests/checked) already ran in both
# presets, on macpaint-checked beside the module. Here:
#  - the checked-linux preset: every test of correct use, the example host and
#    mpconvert on the checked module, whose first report aborts;
#  - from outside, with the two presets' own hosts: mpconvert --module and the
#    example host decode every committed and netpbm-made picture exactly as
#    with the release module, with no report, natively and under wine; and
#    copies of the example host that each make one mistake get its report and
#    do not crash (natively).
# The checked-windows preset, the same suite under wine, is left to a run by
# hand: it costs minutes where this step costs about one.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset checked-linux >/dev/null
cmake --build --preset checked-linux
ctest --preset checked-linux

pictures=(tests/fixtures/*.mac examples/sample.mac)
mapfile -t -O ${#pictures[@]} pictures < <(find build/linux/netpbm-fixtures -name '*.mac' 2>/dev/null | sort)
failed=0
tests/scripts/checked_hosts_test.sh build/linux/bin build/checked-hosts/linux "" gcc "${pictures[@]}" || failed=1
WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all \
  tests/scripts/checked_hosts_test.sh build/windows/bin build/checked-hosts/windows cmake/wine-run.sh "" \
  tests/fixtures/*.mac examples/sample.mac || failed=1
exit $failed
