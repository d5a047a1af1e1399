#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a fresh Debian machine, builds both targets with warnings as errors
# (the presets ask for them) and runs every test: natively on Linux, and the
# Windows build under wine64.
# Further checks (sanitizers, fuzzing, valgrind, benchmarks) are the steps in
# tools/ci.d/, run in name order after the two presets.
#
# On a machine of 8 cores or more the work runs in lanes side by side: a
# step names its lane in a line "# lane: NAME" (steps of one lane run in name
# order, one after another, because they share a build folder); a step that
# names none has a lane of its own; the presets open the lanes "linux" and
# "windows"; "# lane: last" runs after every lane has ended. Each lane's
# output is printed whole when it ends. MACPAINT_CI_LANES=1 runs everything
# one after another, as on a smaller machine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# Every build and test run below, the CI steps' too, takes as many jobs as
# the machine has cores, unless the caller says otherwise.
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
lanes_wanted=${MACPAINT_CI_LANES:-$([ "$cores" -ge 8 ] && echo many || echo 1)}
if [ "$lanes_wanted" = 1 ]; then
  export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cores}
else
  # Side by side, the lanes' tests share the cores: half of them each keeps
  # the wine tests' start-up within their time limits.
  export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(((cores + 1) / 2))}
fi

# A failing step is named on a line of its own, which the CI summary repeats.
failed() {
  echo "=== FAILED: $1 (exit status $2)"
  return 1
}
run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null || { failed "$preset: configure" $?; return; }
  cmake --build --preset "$preset" || { failed "$preset: build" $?; return; }
  echo "=== $preset: test"
  ctest --preset "$preset" || failed "$preset: test" $?
}
run_step() {
  local step=$1 name
  name=$(basename "$step" .sh)
  echo "=== $name"
  bash "$step" || failed "$name" $?
}
# Runs one lane's items (a preset's name, or a step's path) in order; a
# failing item does not stop the lane, whose status is then 1.
run_lane() {
  local status=0 item
  for item in "$@"; do
    if [ -f "$item" ]; then
      run_step "$item" || status=1
    else
      run_preset "$item" || status=1
    fi
  done
  return $status
}
lane_of() {
  local lane
  lane=$(sed -n 's/^# lane: *\([A-Za-z0-9_-]*\).*/\1/p' "$1" | head -n 1)
  echo "${lane:-$(basename "$1" .sh)}"
}

declare -A lane_items=([linux]=linux [windows]=windows)
lane_order=(linux windows)
last=()
for step in tools/ci.d/*.sh; do
  [ -e "$step" ] || continue
  lane=$(lane_of "$step")
  if [ "$lane" = last ]; then
    last+=("$step")
  elif [ -n "${lane_items[$lane]:-}" ]; then
    lane_items[$lane]+=" $step"
  else
    lane_items[$lane]=$step
    lane_order+=("$lane")
  fi
done

status=0
if [ "$lanes_wanted" = 1 ]; then
  for lane in "${lane_order[@]}"; do
    # shellcheck disable=SC2086 # the items are paths and names without spaces
    run_lane ${lane_items[$lane]} || status=1
  done
else
  logs=$(mktemp -d)
  declare -A pids=()
  for lane in "${lane_order[@]}"; do
    # shellcheck disable=SC2086
    run_lane ${lane_items[$lane]} >"$logs/$lane.log" 2>&1 </dev/null &
    pids[$lane]=$!
  done
  echo "=== lanes side by side: ${lane_order[*]}"
  # Each lane's output, whole, in the order the lanes end.
  left=("${lane_order[@]}")
  while [ ${#left[@]} -gt 0 ]; do
    wait -n "${pids[@]}" 2>/dev/null || true
    still=()
    for lane in "${left[@]}"; do
      if kill -0 "${pids[$lane]}" 2>/dev/null; then
        still+=("$lane")
      else
        lane_status=0
        wait "${pids[$lane]}" || lane_status=$?
        echo "=== lane $lane ended (exit status $lane_status)"
        cat "$logs/$lane.log"
        [ "$lane_status" -eq 0 ] || status=1
        unset "pids[$lane]"
      fi
    done
    left=("${still[@]}")
  done
  rm -rf "$logs"
fi
for step in "${last[@]}"; do
  run_step "$step" || status=1
done

echo "=== formatting"
tools/check-format.sh || failed formatting $? || status=1
echo "=== licence lines"
tools/check-spdx.sh || failed "licence lines" $? || status=1

exit $status
