#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Adds to the committed corpus the fewest AFL++ queue entries that cover
edges it does not.

    tools/afl-new-coverage.py BASE_MAP MAPS_DIR QUEUE_DIR CORPUS_DIR

BASE_MAP is afl-showmap -C -e output for the corpus (one 'edge:1' a line),
MAPS_DIR holds afl-showmap -e output for each queue entry, under the
entry's name. The entries are chosen greedily, most new edges first, and
copied into CORPUS_DIR as afl_<sha1 prefix>."""
import hashlib
import os
import shutil
import sys


def edges(path):
    with open(path) as f:
        return {line.split(":")[0] for line in f if line.strip()}


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    base_map, maps_dir, queue_dir, corpus_dir = sys.argv[1:]
    covered = edges(base_map)
    candidates = {}
    for name in os.listdir(maps_dir):
        entry = os.path.join(queue_dir, name)
        if os.path.isfile(entry):
            candidates[name] = edges(os.path.join(maps_dir, name)) - covered
    chosen = []
    while True:
        best = max(candidates, key=lambda n: (len(candidates[n] - covered),
                                              -os.path.getsize(os.path.join(queue_dir, n))), default=None)
        if best is None or not candidates[best] - covered:
            break
        gained = candidates.pop(best) - covered
        covered |= gained
        chosen.append((best, len(gained)))
    total = 0
    for name, gained in chosen:
        with open(os.path.join(queue_dir, name), "rb") as f:
            digest = hashlib.sha1(f.read()).hexdigest()[:16]
        target = os.path.join(corpus_dir, "afl_" + digest)
        shutil.copyfile(os.path.join(queue_dir, name), target)
        print(f"fuzz-afl: new in the corpus: {target} ({gained} new edges)")
        total += gained
    if not chosen:
        print("fuzz-afl: the queue reaches no edge beyond fuzz/corpus")
    else:
        print(f"fuzz-afl: {len(chosen)} inputs added to {corpus_dir}, {total} new edges")


if __name__ == "__main__":
    main()
