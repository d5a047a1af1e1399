#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# AFL++ on the protocol target: the same harness in persistent mode, one
# main instance with the CmpLog build and secondaries with other power
# schedules, from fuzz/corpus, fuzz/regressions and the queue kept by
# earlier runs. At the end it appends one row to the table of runs in
# FUZZING.md, lists each finding, keeps the minimised queue for the next run,
# and adds to fuzz/corpus the fewest queue entries that cover edges
# fuzz/corpus does not (as afl_<hash>, for review and commit).
#
#   tools/fuzz-afl.sh [-j CORES] [--note TEXT] MINUTES
#
# CORES defaults to every core. Work folders live under $MACPAINT_FUZZ_WORK
# (default ~/.cache/macpaint-fuzz)/afl. Exits 1 when there is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/long-run-common.sh

parse_run_args "tools/fuzz-afl.sh [-j CORES] [--note TEXT] MINUTES" "$@"
for tool in afl-fuzz afl-cmin afl-showmap afl-clang-fast++; do
  command -v "$tool" >/dev/null || { echo "fuzz-afl: $tool not found (apt-get install afl++)" >&2; exit 1; }
done

for preset in afl afl-cmplog; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
# afl-fuzz -h names the version in its first line and exits 1.
afl_version=$({ afl-fuzz -h 2>&1 || true; } | sed -E 's/\x1b\[[0-9;]*m//g' |
  sed -nE '1s/^afl-fuzz\+*([0-9][0-9a-z.]*).*/\1/p')
target=build/afl/bin/fuzz_afl
cmplog=build/afl-cmplog/bin/fuzz_afl
commit=$(run_commit)

work=$(work_root)/afl
stamp=$(date -u +%Y%m%d-%H%M%S)
out=$work/out/$stamp
seeds=$work/seeds-$stamp
findings=$work/findings/$stamp
mkdir -p "$work/queue" "$work/logs" "$out" "$seeds" "$findings"
trap 'rm -rf "$seeds"' EXIT
for dir in fuzz/corpus fuzz/regressions "$work/queue"; do
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    [ -f "$f" ] && cp "$f" "$seeds/$(basename "$dir")-$(basename "$f")"
  done
done

# A shared machine: no core binding, no frequency check, plain logs.
export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1
common=(-i "$seeds" -o "$out" -m none -t 5000 -V $((minutes * 60)))
schedules=(fast explore coe lin quad exploit rare)
echo "fuzz-afl: $minutes minutes on $cores cores, logs in $work/logs/$stamp-*.log"
pids=()
afl-fuzz -M main -c "$cmplog" "${common[@]}" -- "$target" >"$work/logs/$stamp-main.log" 2>&1 &
pids+=($!)
for ((i = 1; i < cores; i++)); do
  afl-fuzz -S "s$i" -p "${schedules[$(((i - 1) % ${#schedules[@]}))]}" "${common[@]}" -- "$target" \
    >"$work/logs/$stamp-s$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
if [ "$status" -ne 0 ] || [ ! -f "$out/main/fuzzer_stats" ]; then
  tail -20 "$work/logs/$stamp-main.log" >&2
  echo "fuzz-afl: an instance failed" >&2
  exit 1
fi

stat() { # stat FILE NAME: one value of a fuzzer_stats file
  sed -nE "s/^$2 *: *([0-9.]+).*/\1/p" "$1"
}
execs=0
edges=0
for stats in "$out"/*/fuzzer_stats; do
  execs=$((execs + $(stat "$stats" execs_done)))
  e=$(stat "$stats" edges_found)
  [ "$e" -gt "$edges" ] && edges=$e
done
seconds=$(stat "$out/main/fuzzer_stats" run_time)
queued=$(stat "$out/main/fuzzer_stats" corpus_count)

for dir in "$out"/*/crashes "$out"/*/hangs; do
  for f in "$dir"/id:*; do
    [ -f "$f" ] || continue
    kind=$(basename "$dir")
    cp "$f" "$findings/$(basename "$(dirname "$dir")")-${kind%es}-$(sha1sum "$f" | cut -c1-12)"
  done
done
count=$(describe_findings "$findings" stdin "$target")

# The queue kept for the next run: every instance's, with the last kept
# queue, minimised.
all=$work/all-$stamp
mkdir -p "$all"
trap 'rm -rf "$seeds" "$all"' EXIT
cp "$work/queue"/* "$all/" 2>/dev/null || true
for q in "$out"/*/queue; do
  for f in "$q"/id:*; do
    [ -f "$f" ] && cp "$f" "$all/$(sha1sum "$f" | cut -c1-16)"
  done
done
rm -rf "$work/queue.new"
# (The work folder is the user's choice, /tmp included.)
if ! AFL_ALLOW_TMP=1 afl-cmin -i "$all" -o "$work/queue.new" -m none -t 5000 -- "$target" \
  >"$work/logs/$stamp-cmin.log" 2>&1; then
  tail -5 "$work/logs/$stamp-cmin.log" >&2
  echo "fuzz-afl: afl-cmin failed" >&2
  exit 1
fi
rm -rf "$work/queue" && mv "$work/queue.new" "$work/queue"

# New edges for fuzz/corpus: what the kept queue reaches beyond the
# committed corpus and regressions.
base=$work/base-$stamp
maps=$work/maps-$stamp
trap 'rm -rf "$seeds" "$all" "$base" "$maps"' EXIT
mkdir -p "$base"
for dir in fuzz/corpus fuzz/regressions; do
  [ -d "$dir" ] && cp "$dir"/* "$base/"
done
afl-showmap -q -e -C -i "$base" -o "$base.map" -m none -t 5000 -- "$target" >/dev/null 2>&1
afl-showmap -q -e -i "$work/queue" -o "$maps" -m none -t 5000 -- "$target" >/dev/null 2>&1
python3 tools/afl-new-coverage.py "$base.map" "$maps" "$work/queue" fuzz/corpus
rm -f "$base.map"

tools/append-table-row.py FUZZING.md "## Runs" "$(date -u '+%Y-%m-%d %H:%M')" "$commit" \
  "AFL++ ${afl_version:-?} persistent, CmpLog main, ASan+UBSan" "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s / 60 }')" \
  "$cores" "$execs" "edges $edges" "$queued" "$count" "$note"
[ "$count" = 0 ] || exit 1
