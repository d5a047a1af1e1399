#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a Google Benchmark JSON run of macpaint_bench into the tables of
BENCHMARKS.md (Markdown on stdout) and, with --chart, a PNG of ns per document
per input for each row, drawn by gnuplot.

    tools/bench-report.py RESULTS.json [--chart bench/chart.png]

Every figure is the median of the run's repetitions."""
import json
import os
import subprocess
import sys
import tempfile

INPUTS = ["white", "text", "ordered", "diffused", "random", "repeats", "worst"]
ROWS = ["module", "limit_memcpy", "limit_protocol", "libtiff", "libtiff_rows", "graphicsmagick"]
# The module's own share of a document, module - limit_protocol, may take at
# most this fraction of libtiff's one-strip decode.
LIBTIFF_SHARE = 0.8


def medians(results):
    single, threaded = {}, {}
    for b in results["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        assert b["time_unit"] == "ns", b["name"]
        parts = b["run_name"].split("/")
        if parts[0].startswith("threads_"):
            threaded[(parts[0][len("threads_"):], parts[1], b["threads"])] = b["docs_per_s"]
        else:
            single[(parts[0], parts[1])] = b["real_time"]
    return single, threaded


def us(ns):
    return f"{ns / 1000:.1f}"


def single_table(single):
    out = ["| input | module | limit_memcpy | limit_protocol | libtiff | libtiff_rows | graphicsmagick |"
           " module − protocol | ÷ libtiff | ≤ 0.8 | graphicsmagick / module | ≥ 20 |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|:-:|---:|:-:|"]
    for i in INPUTS:
        m, p, t, g = (single[(r, i)] for r in ("module", "limit_protocol", "libtiff", "graphicsmagick"))
        decode = m - p
        share = decode / t
        ratio = g / m
        out.append(f"| {i} | {us(m)} | {us(single[('limit_memcpy', i)])} | {us(p)} | {us(t)} |"
                   f" {us(single[('libtiff_rows', i)])} | {us(g)} | {us(decode)} | {share:.2f} |"
                   f" {'met' if share <= LIBTIFF_SHARE else 'NOT met'} | {ratio:.1f} |"
                   f" {'met' if ratio >= 20 else 'NOT met'} |")
    return "\n".join(out)


def thread_table(threaded):
    counts = sorted({n for (_, _, n) in threaded})
    head = " | ".join(f"{n} thr" for n in counts)
    out = [f"| input | row | {head} | efficiency at 8 | module / protocol | ≥ 0.9 |",
           "|---|---|" + "---:|" * len(counts) + "---:|---:|:-:|"]
    for i in INPUTS:
        eff = {}
        for row in ("module", "limit_protocol"):
            rates = [threaded[(row, i, n)] for n in counts]
            eff[row] = threaded[(row, i, 8)] / (8 * threaded[(row, i, 1)])
            cells = " | ".join(f"{r / 1000:.1f}k" for r in rates)
            tail = ""
            if row == "limit_protocol":
                rel = eff["module"] / eff["limit_protocol"]
                tail = f" {rel:.2f} | {'met' if rel >= 0.9 else 'NOT met'} |"
            else:
                tail = " | |"
            out.append(f"| {i} | {row} | {cells} | {eff[row]:.2f} |{tail}")
    return "\n".join(out)


def chart(single, path):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        with open(data, "w") as f:
            f.write("input " + " ".join(ROWS) + "\n")
            for i in INPUTS:
                f.write(i + " " + " ".join(str(single[(r, i)]) for r in ROWS) + "\n")
        script = f"""
set terminal pngcairo size 1100,600 font "sans,11" noenhanced
set output "{path}"
set title "ns per 576 x 720 document (median; lower is better)"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [500:5e6]
set format y "%.0e"
set ylabel "ns per document"
set grid ytics
set key top left horizontal
plot for [c=2:{len(ROWS) + 1}] "{data}" using c:xtic(1) title columnheader(c)
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    with open(args[0]) as f:
        results = json.load(f)
    single, threaded = medians(results)
    print("Microseconds per document, median of the run's repetitions:\n")
    print(single_table(single))
    print("\nDocuments per second over all threads, one proc block each:\n")
    print(thread_table(threaded))
    if "--chart" in args:
        chart(single, os.path.abspath(args[args.index("--chart") + 1]))


if __name__ == "__main__":
    main()
