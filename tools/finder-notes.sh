#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes one file of each class the finder tells apart into DIR, decodes
# each with netpbm's macptopbm where it gives a picture, and describes what
# the module makes of each as stored and as found, with the finder's note
# and record, in Markdown on standard output. The pictures as stored and as
# found are left in DIR as NAME.stored.pbm and NAME.found.pbm.
#
#   tools/finder-notes.sh DIR [BUILD]      (BUILD: build/linux by default)
set -euo pipefail
dir=${1:?usage: finder-notes.sh DIR [BUILD]}
build=${2:-build/linux}
rm -rf "$dir"
mkdir -p "$dir"
"$build/bin/finder_tests" --write-classes "$dir"
# macptopbm skips a prefix only when told.
for file in "$dir"/*.mac; do
  skip=()
  [[ $file == *-prefix.mac ]] && skip=(-extraskip 128)
  macptopbm -quiet "${skip[@]}" "$file" >"${file%.mac}.pbm" 2>/dev/null || rm -f "${file%.mac}.pbm"
done
"$build/bin/finder_tests" --describe "$dir"
