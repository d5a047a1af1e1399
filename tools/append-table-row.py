#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Appends one row to the first Markdown table under a heading.

    tools/append-table-row.py FILE HEADING CELL...

HEADING is the heading line exactly (for example '## Runs'). The row goes
after the table's last row, so that the table stays in the order of runs.
The file is locked while it is rewritten: runs that end at the same time
(libFuzzer and AFL++ side by side) each keep their row."""
import fcntl
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    path, heading, cells = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(path, "r+", encoding="utf-8") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        lines = f.read().split("\n")
        try:
            at = lines.index(heading)
        except ValueError:
            sys.exit(f"append-table-row: no heading '{heading}' in {path}")
        while at < len(lines) and not lines[at].startswith("|"):
            at += 1
        if at == len(lines):
            sys.exit(f"append-table-row: no table under '{heading}' in {path}")
        while at < len(lines) and lines[at].startswith("|"):
            at += 1
        row = "| " + " | ".join(cell.replace("|", "/") for cell in cells) + " |"
        lines.insert(at, row)
        f.seek(0)
        f.write("\n".join(lines))
        f.truncate()
    print(row)


if __name__ == "__main__":
    main()
