#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the finder tests' one-stream cases into DIR and decodes each with
# netpbm's continuous decoder, NAME.pbm beside NAME.mac: the oracle that
# finder_tests --oracle DIR holds the module's reading to.
#
#   finder_oracle_cases.sh DIR [EMULATOR...] FINDER_TESTS
set -euo pipefail
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
"$@" --write-one-stream "$dir"
for file in "$dir"/*.mac; do
  macptopbm -quiet "$file" >"${file%.mac}.pbm"
done
ls "$dir"/*.pbm | wc -l | sed 's/$/ one-stream pictures decoded by macptopbm/'
