#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: linux
# valgrind memcheck over the sample host converting the fixtures, and over
# test programs of the linux preset that drive whole documents; helgrind over
# threads calling VwLocalUp at once, which query the stand-in host libraries.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target smoke_tests robustness_tests replay_protocol mpconvert threads_tests
bin=build/linux/bin
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
  --quiet)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"${memcheck[@]}" "$bin/smoke_tests"
"${memcheck[@]}" "$bin/robustness_tests"
saved=(fuzz/corpus)
[ -d fuzz/regressions ] && saved+=(fuzz/regressions)
"${memcheck[@]}" "$bin/replay_protocol" "${saved[@]}" >/dev/null

fixtures=(tests/fixtures/*.mac)
for f in "${fixtures[@]}"; do
  "${memcheck[@]}" "$bin/mpconvert" -f pbm -o "$out/$(basename "$f" .mac).pbm" "$f"
  "${memcheck[@]}" "$bin/mpconvert" -o "$out/$(basename "$f" .mac).png" "$f"
done
cp "${fixtures[@]}" "$out/"
"${memcheck[@]}" "$bin/mpconvert" -j 4 -f pbm "$out"/*.mac
valgrind --tool=helgrind --error-exitcode=1 --quiet "$bin/threads_tests" --gtest_filter='Threads.LocalUp*' >/dev/null
echo "valgrind: clean"
