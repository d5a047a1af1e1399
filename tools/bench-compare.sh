#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module of the working tree against the module built at one or more other
# commits, in one benchmark run: every build's rows interleaved at random, so
# that load from other work on the machine falls on all of them alike.
#
#   tools/bench-compare.sh [--cpu N] REV [REV...] [-- REPETITIONS [MIN_TIME_S]]
#
# Each REV is checked out into a temporary worktree beside this one, where
# only the module is built, with the linux preset as it stood at REV; the
# benchmark of the working tree loads it beside its own (--module-ref) and
# runs the rows module, module@REV, limit_protocol and libtiff on every
# input. Printed per input, once from the medians of the repetitions and
# once from their minimums: the times, the module's own share of a document
# (module - limit_protocol) for each build, the ratio of the working tree's
# share to REV's, and each share over libtiff's one-strip decode.
# --cpu N pins the run to core N (taskset). Defaults: 15 repetitions of at
# least 0.2 s.
set -euo pipefail
cd "$(dirname "$0")/.."

cpu=
if [ "${1:-}" = --cpu ]; then
  cpu=$2
  shift 2
fi
revs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  revs+=("$1")
  shift
done
[ "${1:-}" = -- ] && shift
repetitions=${1:-15}
min_time=${2:-0.2}
if [ ${#revs[@]} -eq 0 ]; then
  echo "usage: tools/bench-compare.sh [--cpu N] REV [REV...] [-- REPETITIONS [MIN_TIME_S]]" >&2
  exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-compare.XXXXXX")
worktrees=()
cleanup() {
  for w in "${worktrees[@]}"; do
    git worktree remove --force "$w" >/dev/null 2>&1 || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --preset linux >/dev/null
cmake --build --preset linux --target macpaint macpaint_bench >/dev/null

refs=()
names=()
for rev in "${revs[@]}"; do
  sha=$(git rev-parse --short=7 "$rev^{commit}")
  src="$tmp/src-$sha"
  git worktree add --detach --quiet "$src" "$sha"
  worktrees+=("$src")
  # Only the module: the tests, hosts and benchmark of REV are not needed.
  (cd "$src" && cmake --preset linux -DMACPAINT_TESTS=OFF -DMACPAINT_SAMPLEHOST=OFF -DMACPAINT_EXAMPLES=OFF \
    -DMACPAINT_BENCH=OFF >/dev/null && cmake --build --preset linux --target macpaint >/dev/null)
  cp "$src/build/linux/bin/libmacpaint.so" "$tmp/libmacpaint-$sha.so"
  refs+=(--module-ref "$sha=$tmp/libmacpaint-$sha.so")
  names+=("$sha")
done

head=$(git rev-parse --short=7 HEAD)
git diff --quiet HEAD -- && here=$head || here="$head+changes"
load=$(cut -d' ' -f1-3 /proc/loadavg)
# lscpu's model name, with the family and model, which tell apart processors
# that a virtual machine names alike.
model="$(lscpu | sed -n 's/^Model name: *//p') (family $(lscpu | sed -n 's/^CPU family: *//p'), model $(lscpu | sed -n 's/^Model: *//p'))"
started=$(date -u +%H:%MZ)

pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
"${pin[@]}" build/linux/bin/macpaint_bench "${refs[@]}" \
  --benchmark_filter='^(module|module@[0-9a-f]+|limit_protocol|libtiff)/' \
  --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
  --benchmark_out="$tmp/results.json" --benchmark_out_format=json >/dev/null

echo "$started, load average $load at the start, $model${cpu:+, pinned to core $cpu}"
echo "$repetitions repetitions of >= $min_time s per row, interleaved at random; us per document"
echo "working tree: $here"
/usr/bin/python3 - "$tmp/results.json" "$here" "${names[@]}" <<'EOF'
import json
import statistics
import sys

path, here, revs = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {}
order = {}
for b in json.load(open(path))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    row, name = b["run_name"].split("/")
    times.setdefault((row, name), []).append(b["real_time"] / 1000)
    # The inputs in the benchmark's order, whatever order the runs took.
    order[name] = min(order.get(name, b["family_index"]), b["family_index"])
inputs = sorted(order, key=order.get)


# The medians, then the minimums: other work on the machine only ever adds
# time, so the fastest repetition of each row is the one least disturbed.
def table(title, stat):
    us = {k: stat(v) for k, v in times.items()}
    print(title)
    print()
    head = "| input | limit_protocol | libtiff |"
    rule = "|---|---:|---:|"
    for r in revs:
        head += f" module {r} | own {r} |"
        rule += "---:|---:|"
    head += f" module {here} | own {here} |"
    rule += "---:|---:|"
    for r in revs:
        head += f" own ÷ {r} | ≤ 1.0 |"
        rule += "---:|:-:|"
    for r in revs + [here]:
        head += f" {r} ÷ libtiff |"
        rule += "---:|"
    print(head)
    print(rule)
    worst = {}
    for i in inputs:
        p, t = us[("limit_protocol", i)], us[("libtiff", i)]
        own = {r: us[("module@" + r, i)] - p for r in revs}
        own[here] = us[("module", i)] - p
        line = f"| {i} | {p:.2f} | {t:.2f} |"
        for r in revs:
            line += f" {us[('module@' + r, i)]:.2f} | {own[r]:.2f} |"
        line += f" {us[('module', i)]:.2f} | {own[here]:.2f} |"
        for r in revs:
            # A share at or below zero means the run was too noisy to tell.
            if own[r] <= 0 or own[here] <= 0:
                worst[r] = float("inf")
                line += " n/a | ? |"
                continue
            ratio = own[here] / own[r]
            worst[r] = max(worst.get(r, 0), ratio)
            line += f" {ratio:.2f} | {'yes' if ratio <= 1.0 else 'NO'} |"
        for r in revs + [here]:
            line += f" {own[r] / t:.2f} |"
        print(line)
    print()
    for r in revs:
        if worst[r] == float("inf"):
            print(f"against {r}: a module share at or below zero; the run is too noisy, run it again")
        else:
            print(f"highest ratio against {r}: {worst[r]:.2f}")


table("Medians:", statistics.median)
print()
table("Minimums:", min)
EOF
