#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A bounded run of the protocol fuzzer from the saved inputs, then shorter
# ones of the finder's from the fixtures and of the container layer's from
# seeds made now; any finding fails the step and is left in
# build/fuzz/findings/ (build/fuzz/container-findings/) to become a file in
# fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/long-run-common.sh
seconds=${MACPAINT_FUZZ_SECONDS:-120}
finder_seconds=${MACPAINT_FINDER_FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build/fuzz/work
findings=build/fuzz/findings
rm -rf "$work" "$findings"
mkdir -p "$work" "$findings"
# fuzz/regressions/ exists once there has been a finding.
seeds=(fuzz/corpus)
[ -d fuzz/regressions ] && seeds+=(fuzz/regressions)
status=0
libfuzzer_flags fuzz_protocol
build/fuzz/bin/fuzz_protocol -max_total_time="$seconds" "${flags[@]}" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work" "${seeds[@]}" \
  >build/fuzz/fuzz.log 2>&1 || status=$?
grep -E $'^#[0-9]+\t(INITED|DONE)|^stat::number_of_executed_units|^stat::new_units_added' build/fuzz/fuzz.log || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  tail -40 build/fuzz/fuzz.log
  echo "fuzz: finding in $findings" >&2
  exit 1
fi
mkdir -p "$work/finder"
libfuzzer_flags fuzz_finder
build/fuzz/bin/fuzz_finder -max_total_time="$finder_seconds" "${flags[@]}" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work/finder" tests/fixtures \
  >build/fuzz/fuzz_finder.log 2>&1 || status=$?
grep -E $'^#[0-9]+\t(INITED|DONE)|^stat::number_of_executed_units' build/fuzz/fuzz_finder.log || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  tail -40 build/fuzz/fuzz_finder.log
  echo "fuzz: finder finding in $findings" >&2
  exit 1
fi

# The container layer: about a minute, seeds and all.
container_seconds=${MACPAINT_CONTAINER_FUZZ_SECONDS:-50}
seeds=build/fuzz/container-seeds
work=build/fuzz/container-work
findings=build/fuzz/container-findings
rm -rf "$work" "$findings"
mkdir -p "$work" "$findings"
tools/make-container-seeds.sh build/fuzz/bin/make_container_seeds "$seeds"
status=0
libfuzzer_flags fuzz_containers
build/fuzz/bin/fuzz_containers -max_total_time="$container_seconds" "${flags[@]}" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" \
  >build/fuzz/fuzz-containers.log 2>&1 || status=$?
grep -E $'^#[0-9]+\t(INITED|DONE)|^stat::number_of_executed_units|^stat::new_units_added' build/fuzz/fuzz-containers.log || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  tail -40 build/fuzz/fuzz-containers.log
  echo "fuzz: container finding in $findings" >&2
  exit 1
fi
