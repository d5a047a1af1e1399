#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes MacPaint pictures with netpbm's encoder (pbmtomacp), each beside the
# 576 x 720 PBM it was made from: the reader must deliver exactly that raster.
#
#   tools/make-fixtures.sh [DIR [SEED [--more]]]
#
# Without arguments it remakes the committed set in tests/fixtures. The tests
# also run it at test time into the build folder with another seed and
# --more, which adds dense noise and an uncompressed (-norle) picture.
set -euo pipefail
dir=${1:-$(dirname "$0")/../tests/fixtures}
seed=${2:-7}
more=${3:-}

for tool in pbmtomacp pbmtext pgmnoise pgmramp pamditherbw pamtopnm pnmpad pamenlarge; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make-fixtures.sh: $tool not found (apt-get install netpbm)" >&2
    exit 1
  fi
done
mkdir -p "$dir"

# Text: long white runs broken by short literals.
printf 'MacPaint reader test picture %s\nThe quick brown fox jumps\nover the lazy dog.\n0123456789 +-*/ ()[]{} !?\n' "$seed" |
  pbmtext -builtin fixed | pamenlarge 2 | pnmpad -width 576 -height 720 >"$dir/text.pbm"
# A clustered-dot dither of a diagonal ramp: repeated patterns, many repeat runs.
pgmramp -diagonal 576 720 | pamditherbw -cluster4 | pamtopnm >"$dir/ramp.pbm"
# Sparse random dots: runs and literals mixed, spread over many blocks.
pgmnoise -randomseed="$seed" 576 720 | pamditherbw -threshold -value 0.97 | pamtopnm >"$dir/sparse.pbm"

for name in text ramp sparse; do
  pbmtomacp "$dir/$name.pbm" >"$dir/$name.mac"
done

if [ "$more" = --more ]; then
  # Dense noise: nearly all literals, 13 blocks.
  pgmnoise -randomseed="$seed" 576 720 | pamditherbw -fs | pamtopnm >"$dir/noise.pbm"
  pbmtomacp "$dir/noise.pbm" >"$dir/noise.mac"
  # No runs at all: every line one literal of 72 bytes.
  cp "$dir/sparse.pbm" "$dir/norle.pbm"
  pbmtomacp -norle "$dir/norle.pbm" >"$dir/norle.mac"
fi
