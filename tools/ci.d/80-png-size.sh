#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: last
# The sample as PNG from both builds' mpconvert (the Windows one under wine):
# both read back through netpbm to the sample's raster, and the Windows file
# is within 10% of the Linux one's size.
set -euo pipefail
cd "$(dirname "$0")/../.."
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset linux --target mpconvert sample
cmake --build --preset windows --target mpconvert
root=$(pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cp build/linux/sample/sample.mac "$out/"
cd "$out"

# Every command's messages reach the log, so a failure says what failed and
# how; the step's own exit names the step.
source "$root/tests/scripts/heard_run.sh"
heard "" "$root/build/linux/bin/mpconvert" sample.mac -o linux.png
# The Windows build's behaviour is the windows preset's tests' to judge; this
# step compares sizes, so a run that wine ends otherwise than in silence is
# made once more before the step fails on it.
windows() {
  WINEPREFIX=$root/build/windows/wineprefix heard "$root/cmake/wine-run.sh" \
    "$root/build/windows/bin/mpconvert.exe" sample.mac -o windows.png
}
if ! windows; then
  rm -f windows.png
  echo "png-size: the Windows mpconvert failed; running it once more"
  windows
fi
macptopbm -quiet sample.mac >sample.pbm
status=0
for system in linux windows; do
  pngtopam "$system.png" | cmp -s - sample.pbm || {
    echo "png-size: the $system PNG does not read back to the sample's raster"
    status=1
  }
done
linux=$(wc -c <linux.png) windows=$(wc -c <windows.png)
echo "png-size: the sample as PNG is $linux bytes from Linux, $windows bytes from Windows"
if [ $((windows * 10)) -gt $((linux * 11)) ] || [ $((windows * 10)) -lt $((linux * 9)) ]; then
  echo "png-size: more than 10% apart"
  status=1
fi
exit $status
