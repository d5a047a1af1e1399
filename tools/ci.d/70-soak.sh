#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: linux
# The soak of the sample host in its short form: 10^3 distinct MacPaint
# files through one mpconvert process (--as-stored --force), no failure,
# every warning one that its document's reading allows, the sampled outputs
# exact, and resident memory after 10^3 documents within 1 MiB of the figure
# after 10^2. The full run (tools/soak.sh 100000) is for a session.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/soak.sh -j 4 1000
