#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Long fuzzing of the protocol target on every core, under libFuzzer's fork
# mode with the structure-aware mutator, from fuzz/corpus and
# fuzz/regressions into a work corpus outside the tree. At the end it appends
# one row to the table of runs in FUZZING.md and lists each finding.
#
#   tools/fuzz-long.sh [-j CORES] [--note TEXT] MINUTES
#
# CORES defaults to every core. The work corpus, kept from run to run, and
# the findings live under $MACPAINT_FUZZ_WORK (default
# ~/.cache/macpaint-fuzz)/libfuzzer. MACPAINT_MUTATOR=plain leaves only
# libFuzzer's own byte mutation. Exits 1 when there is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/long-run-common.sh

parse_run_args "tools/fuzz-long.sh [-j CORES] [--note TEXT] MINUTES" "$@"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
commit=$(run_commit)

work=$(work_root)/libfuzzer
stamp=$(date -u +%Y%m%d-%H%M%S)
findings=$work/findings/$stamp
log=$work/logs/$stamp.log
mkdir -p "$work/corpus" "$findings" "$work/logs"
seeds=(fuzz/corpus)
[ -d fuzz/regressions ] && seeds+=(fuzz/regressions)

libfuzzer_flags fuzz_protocol
echo "fuzz-long: $minutes minutes on $cores cores, log $log"
status=0
# Crashes, timeouts and running out of memory end a job, not the run; each
# leaves its input in the findings folder.
build/fuzz/bin/fuzz_protocol -fork="$cores" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time=$((minutes * 60)) "${flags[@]}" \
  -artifact_prefix="$findings/" "$work/corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?

# The fork mode's last status line: "#EXECS: cov: C ft: F corp: N ... time: Ss".
last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -1 || true)
if [ -z "$last" ]; then
  tail -20 "$log" >&2
  echo "fuzz-long: libFuzzer gave no status line (exit $status)" >&2
  exit 1
fi
execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$last")
ft=$(sed -E 's/.* ft: ([0-9]+) .*/\1/' <<<"$last")
corp=$(sed -E 's/.* corp: ([0-9]+) .*/\1/' <<<"$last")
seconds=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")

# The engine as the row names it: libFuzzer is the fuzz preset's clang's.
clang_version=$(clang --version | sed -nE '1s/.*clang version ([0-9][0-9.]*).*/\1/p')
engine="libFuzzer (clang ${clang_version:-?}) -fork, structure-aware mutator"
[ "${MACPAINT_MUTATOR:-}" = plain ] && engine="libFuzzer (clang ${clang_version:-?}) -fork, byte mutation only"
count=$(describe_findings "$findings" arg build/fuzz/bin/fuzz_protocol "${libfuzzer_limits[@]}")
tools/append-table-row.py FUZZING.md "## Runs" "$(date -u '+%Y-%m-%d %H:%M')" "$commit" "$engine" \
  "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s / 60 }')" "$cores" "$execs" "$cov / $ft" "$corp" \
  "$count" "$note"
[ "$count" = 0 ] || exit 1
