#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Soak of the sample host: N distinct MacPaint files (made pictures and
# netpbm ones, cut-off and MacBinary ones among them) converted by one
# mpconvert process with -j JOBS, each handed to the module as stored
# (--as-stored --force), its resident memory read after 10^2, 10^3, 10^4...
# documents, the time per document, every failure, each document's warnings,
# and a sample of the outputs checked against the rasters the files were made
# from. Fails on a failure, a warning its document's reading does not allow,
# an output that is not exact, or memory that grows by more than 1 MiB from
# 10^3 documents on (from 10^2 in a run under 10^4).
#
#   tools/soak.sh [-j JOBS] [-f png|pbm] [--record] N
#
# JOBS defaults to every core. --record appends the figures to FUZZING.md.
# The files are made in build/soak/ and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/long-run-common.sh

jobs=$(nproc)
format=png
record=()
while [ $# -gt 1 ]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -f) format=$2; shift 2 ;;
    --record) record=(--record FUZZING.md); shift ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ] || usage_exit "tools/soak.sh [-j JOBS] [-f png|pbm] [--record] N"

cmake --preset linux >/dev/null
cmake --build --preset linux --target mpconvert >/dev/null
exec python3 tools/soak.py --mpconvert build/linux/bin/mpconvert --jobs "$jobs" --format "$format" \
  --work build/soak --commit "$(run_commit)" "${record[@]}" "$1"
