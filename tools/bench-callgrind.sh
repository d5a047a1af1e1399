#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per document under callgrind, for the rows module,
# limit_protocol, libtiff (one strip) and libtiff_rows (a strip per line) on
# every benchmark input. Repeatable where wall time on a shared machine is
# not.
#
#   tools/bench-callgrind.sh [--compare BASELINE] [BENCH [INPUTS]]
#
# Each figure is (I(n2) - I(n1)) / (n2 - n1) over runs of n1 and n2 documents
# counted inside countDocuments alone, so setup, checks and the first
# document's one-off costs (lazy binding, cold caches) drop out. The lines
# printed first are in the baseline's format; a Markdown table follows with
# the module's own share (module - limit_protocol) set against libtiff's one
# strip. With --compare, each module figure is set beside the baseline and a
# rise of more than 5% makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=
if [ "${1:-}" = --compare ]; then
  baseline=$2
  shift 2
fi
bench=${1:-build/linux/bin/macpaint_bench}
inputs=${2:-build/linux/bench/inputs}
n1=2
n2=12

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() { # ROW INPUT N
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --toggle-collect=countDocuments \
    "$bench" --inputs "$inputs" --count "$1" "$2" "$3" >/dev/null 2>"$tmp/log" || {
    cat "$tmp/log" >&2
    exit 1
  }
  awk '/^totals:/ { print $2 }' "$tmp/out"
}

printf '%-9s %-15s %12s\n' input row instr/doc
status=0
for input in white text ordered diffused random repeats worst; do
  for row in module limit_protocol libtiff libtiff_rows; do
    a=$(instructions "$row" "$input" $n1)
    b=$(instructions "$row" "$input" $n2)
    per=$(((b - a) / (n2 - n1)))
    echo "$input $row $per" >>"$tmp/counts"
    line=$(printf '%-9s %-15s %12d' "$input" "$row" "$per")
    if [ -n "$baseline" ]; then
      was=$(awk -v i="$input" -v r="$row" '$1 == i && $2 == r { print $3 }' "$baseline")
      if [ -n "$was" ]; then
        change=$(awk -v a="$per" -v b="$was" 'BEGIN { printf "%+.1f%%", (a - b) * 100 / b }')
        line="$line   baseline $was ($change)"
        if [ "$row" = module ] && awk -v a="$per" -v b="$was" 'BEGIN { exit !(a > b * 1.05) }'; then
          line="$line   REGRESSION"
          status=1
        fi
      fi
    fi
    echo "$line"
  done
done

echo
echo "| input | module | limit_protocol | libtiff | libtiff_rows | module − protocol | ÷ libtiff | ≤ libtiff |"
echo "|---|---:|---:|---:|---:|---:|---:|:-:|"
awk '{ n[$1 "," $2] = $3; if (!seen[$1]++) order[++k] = $1 }
  END {
    for (i = 1; i <= k; i++) {
      in_ = order[i]; m = n[in_ ",module"]; p = n[in_ ",limit_protocol"]; t = n[in_ ",libtiff"]
      own = m - p
      printf "| %s | %d | %d | %d | %d | %d | %.2f | %s |\n", in_, m, p, t, n[in_ ",libtiff_rows"], own,
        own / t, own <= t ? "met" : "NOT met"
    }
  }' "$tmp/counts"
exit $status
