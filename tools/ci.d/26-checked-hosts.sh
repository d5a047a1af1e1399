#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: linux
# libmacpaint-checked.so from outside, with the linux preset's own hosts:
# mpconvert --module and the example host decode every committed and
# netpbm-made picture exactly as with the release module, with no report;
# copies of the example host that each make one mistake get its report and
# do not crash.
set -euo pipefail
cd "$(dirname "$0")/../.."
pictures=(tests/fixtures/*.mac examples/sample.mac)
mapfile -t -O ${#pictures[@]} pictures < <(find build/linux/netpbm-fixtures -name '*.mac' 2>/dev/null | sort)
tests/scripts/checked_hosts_test.sh build/linux/bin build/checked-hosts/linux "" gcc "${pictures[@]}"
