#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Soak of the sample host: N distinct MacPaint files converted by one
long-lived mpconvert process, its resident memory read as it passes 10^2,
10^3, 10^4... documents, every failure counted and a sample of the outputs
checked against the raster each file was made from.

    tools/soak.py --mpconvert PATH [--jobs J] [--format png|pbm] [--work DIR]
                  [--record FILE --commit C] N

Run by tools/soak.sh, which builds mpconvert first.

The files: made pictures (lines of many kinds, packed here in several ways,
among them runs of 0x80 and runs that end past the line end: clean ones, ones
with a few such lines, and ones with lines of every packing), some cut off
(at a line start, inside a run, at a block edge), and pictures packed by
netpbm's pbmtomacp; some of each behind a MacBinary header of type PNTG.
Each made picture starts with a line that holds its number, so no two are
alike; netpbm pictures are reused behind MacBinary headers of distinct
names. A cut-off file must give the lines before the cut, then 0xFF bytes;
the runs this script packed tell which bytes lie before the cut.

mpconvert takes the names from a list (--inputs-from) and hands the module
every file exactly as stored, refused ones too (--as-stored --force): the
reading that the expected rasters follow. It must convert every file, and
warn of each only in the forms that the file's line-by-line reading allows
(see FORMS: exact for clean, cut and damaged files; for files with many
crossing lines, the finder's choice among its forms).

The memory figures come from /proc/PID/status (VmRSS) of the one process,
read when the output of document n appears (inputs are taken in order, so
about n are done, give or take the jobs in flight), before the outputs
behind are cleared away. Up to 1000 more documents than N (at least J) keep
the process alive and every thread busy while the last figure is read."""
import argparse
import hashlib
import os
import random
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing written into the source tree
import macpaint_files as files
from macpaint_files import PBM_HEAD, literal, packed, repeat

LINE = files.LINE_BYTES
LINES = files.LINES
RASTER = files.RASTER_BYTES
HEADER = files.HEADER_BYTES
MACBINARY = files.MACBINARY_BYTES
BLOCK = 4096


# --- lines and the runs that pack them ------------------------------------
# A run is the library's Run: (count byte, the bytes after it).

def packbits(raw):
    """Greedy packing: repeats of three or more, literals between."""
    return files.pack_runs(raw, shortest_repeat=3)


def pack(raw, rng):
    """One of several packings of a 72-byte line; all decode to `raw`."""
    way = rng.randrange(8)
    if way == 0:  # one literal of 72
        return [literal(raw)]
    if way == 1:  # a literal per byte
        return [literal(raw[i:i + 1]) for i in range(LINE)]
    if way == 2 and len(set(raw)) == 1:  # 129 copies: 57 past the end
        return [repeat(raw[0], 129)]
    runs = packbits(raw)
    if way in (3, 4):
        # The last run goes on past byte 72, by one byte or by many.
        count, data = runs[-1]
        extra = 1 if way == 3 else rng.randrange(1, 57)
        if count > 0x7F:
            length = min(129, len(runs[-1].output()) + extra)
            runs[-1] = repeat(data[0], length)
        else:
            length = min(128, len(data) + extra)
            runs[-1] = literal(data + bytes(rng.randrange(256) for _ in range(length - len(data))))
    return runs


def raw_line(rng):
    kind = rng.random()
    if kind < 0.40:
        return bytes(LINE)
    if kind < 0.45:
        return b"\xff" * LINE
    if kind < 0.60:  # sparse dots
        line = bytearray(LINE)
        for _ in range(rng.randrange(1, 8)):
            line[rng.randrange(LINE)] |= 1 << rng.randrange(8)
        return bytes(line)
    if kind < 0.80:  # a pattern of period 1 to 8 bytes
        period = bytes(rng.randrange(256) for _ in range(rng.choice((1, 2, 3, 4, 8))))
        return (period * LINE)[:LINE]
    if kind < 0.95:  # spans of ink on white, as text gives
        line = bytearray(LINE)
        for _ in range(rng.randrange(1, 4)):
            start = rng.randrange(LINE)
            for i in range(start, min(LINE, start + rng.randrange(2, 20))):
                line[i] = rng.randrange(256)
        return bytes(line)
    return bytes(rng.randrange(256) for _ in range(LINE))  # noise


def number_line(n):
    """The first line of made picture n: its number, then white."""
    return n.to_bytes(8, "big") + bytes(LINE - 8)


class PoolLine:
    __slots__ = ("raw", "runs", "packed", "crosses")

    def __init__(self, raw, runs):
        self.raw = raw
        self.runs = runs
        self.packed = packed(runs)
        self.crosses = sum(len(run.output()) for run in runs) > LINE


def line_pool(rng, size):
    pool = []
    for _ in range(size):
        raw = raw_line(rng)
        pool.append(PoolLine(raw, pack(raw, rng)))
    return pool


# --- headers --------------------------------------------------------------

def macpaint_header(rng):
    """Version 0 and nothing else, as pbmtomacp writes; or version 2 with
    its 38 fill patterns."""
    if rng.random() < 0.5:
        return files.macpaint_header()
    header = bytearray(files.macpaint_header(2, bytes(rng.randrange(256) for _ in range(38 * 8))))
    # A 'P' at offset 65 (inside the eighth pattern) marks a MacBinary
    # header, whatever else the file holds: such a plain file is misread by
    # design, so none is made here.
    if header[65] == ord("P"):
        header[65] ^= 1
    return bytes(header)


def macbinary_header(name, data_length):
    """A MacBinary II header for a file of type PNTG, creator MPNT."""
    return files.macbinary_header(name, b"PNTG", b"MPNT", data_length, version=2)


# --- what a cut-off file must give -----------------------------------------

def expected_cut(lines, present):
    """The raster of packed lines of which only `present` bytes lie in the
    file: what the runs give from those bytes, 0xFF for everything else."""
    out = bytearray(b"\xff" * RASTER)
    at = 0
    for n, line in enumerate(lines):
        written = 0
        for run in line.runs:
            count, data = run
            if at >= present:  # no count byte: the rest is 0xFF
                return bytes(out)
            at += 1
            if count <= 0x7F:
                have = data[:max(0, present - at)]
                at += len(data)
            else:
                if at >= present:
                    return bytes(out)
                have = run.output()
                at += 1
            if written < LINE:
                take = have[:LINE - written]
                out[n * LINE + written:n * LINE + written + len(take)] = take
            written += len(run.output())
            if at > present:
                return bytes(out)
    return bytes(out)


def cut_point(rng, lines, data_start, size):
    """Where to cut a file whose packed lines start at data_start."""
    starts, inside, at = [], [], data_start
    for line in lines:
        starts.append(at)
        for count, data in line.runs:
            inside.append(at + 1 + rng.randrange(len(data)))
            at += 1 + len(data)
    way = rng.randrange(4)
    if way == 0:
        point = rng.choice(starts[1:])
    elif way == 1:
        point = rng.choice(inside)
    elif way == 2 and size > BLOCK:
        point = BLOCK * rng.randrange(1, size // BLOCK + 1) + rng.choice((-1, 0, 1))
    else:
        point = rng.randrange(data_start, size)
    return min(point, size - 1)


# --- netpbm pictures --------------------------------------------------------

def netpbm_picture(args):
    """Packs a raster with pbmtomacp; returns (raster, file)."""
    raster, norle = args
    command = ["pbmtomacp"] + (["-norle"] if norle else [])
    made = subprocess.run(command, input=PBM_HEAD + raster, stdout=subprocess.PIPE, check=True,
                          stderr=subprocess.DEVNULL)
    return raster, made.stdout


# --- the documents ----------------------------------------------------------

# What mpconvert says of a document in the soak's mode (--as-stored
# --force: every file goes to the module exactly as stored). The finder
# weighs each file; its warnings are predicted here from the module's own
# line-by-line reading of the file as stored, which this script knows from
# the runs it packed, without re-implementing the finder's other readings
# (another start, one stream, a writer's signs). So:
#  - a file that reads clean and whole draws nothing: the module's own
#    start wins whenever it reads so;
#  - a file with no picture data at all (its header alone, or cut inside its
#    first line) is no picture (refused, converted by --force);
#  - a file cut with no crossing line before the cut draws the cut warning,
#    naming the line of the cut and the file's size; cut after fewer than 16
#    clean lines, the finder may instead have found another start to read,
#    and then says the file went over as stored;
#  - a few crossing lines (under one in ten of the lines read) in otherwise
#    clean data draw the damage warning, naming their count and the first
#    eight, then the cut warning if the file is cut;
#  - more crossing lines (most made pictures with lines packed past their
#    end) may read to the finder as no MacPaint at all (refused, converted
#    by --force), as a stream or from another start (handed over as
#    stored), or as damage that the bytes' marks name (that warning, then
#    the cut warning if cut): which one is the finder's call; only the form
#    and the numbers it names are checked.
# mpconvert's status is 5 (written, damaged or doubtful) when any document
# drew a warning, else 0.
# Any other line, and any warning not in its document's forms, fails.
FORMS = (
    ("cut", r"the file is cut: its data end in line (\d+) of 720, after (\d+) bytes, so lines \1 to 720 come "
            r"out black$"),
    ("no data", r"no picture: the file holds no picture data: converted all the same \(--force\)$"),
    ("damaged", r"runs cross the line end in (\d+) lines? \(([0-9, .]+)\) of otherwise clean data: "),
    ("named damage", r".+: runs cross the line end in (\d+) of (\d+) lines read, and no undoing of it reads "
                     r"cleanly"),
    ("not MacPaint", r"not a MacPaint picture: converted all the same \(--force\)$"),
    ("handed over", r"handed over as stored \(--as-stored\), so the picture is likely wrong; without --as-stored "
                    r"the finder hands over the picture as found: .+"),
)
FORM_PATTERNS = [(name, re.compile(pattern)) for name, pattern in FORMS]
ANY = None  # a form whose numbers are not predicted
# The finder's thresholds that the predictions rest on: a cut file's own
# start is kept on this many clean lines, and this share of the lines read
# crossing (in tenths) is more than damage.
CUT_EVIDENCE_LINES = 16
MANY_CROSSING_TENTHS = 1


def warning_form(text):
    """(form, numbers) of one warning's text, or None for an unknown one."""
    for name, pattern in FORM_PATTERNS:
        m = pattern.match(text)
        if m:
            return name, m.groups()
    return None


class Reading:
    """The module's line-by-line reading of a file as stored: how many
    lines cross before any cut and the first eight of them (1-based), the
    line of the cut (0 if whole), the file's size and where its data
    start."""
    __slots__ = ("crossing", "first_crossing", "cut_line", "size", "data_at")

    def __init__(self, crossing, first_crossing, cut_line, size, data_at):
        self.crossing, self.first_crossing = crossing, tuple(first_crossing)
        self.cut_line, self.size, self.data_at = cut_line, size, data_at

    def lines_read(self):
        return self.cut_line - 1 if self.cut_line else 720

    def few(self):
        return self.crossing * 10 < self.lines_read() * MANY_CROSSING_TENTHS

    def kind(self):
        if not self.crossing:
            return "clean and whole" if not self.cut_line else "clean, cut"
        return "a few crossing lines" if self.few() else "many crossing lines"

    def allowed(self):
        """The warning sequences the finder may give, as lists of (form,
        numbers); numbers ANY are not checked."""
        if self.cut_line == 1 and not self.crossing:
            return [[("no data", ())]]
        cut = [("cut", (str(self.cut_line), str(self.size)))] if self.cut_line else []
        handed_over = [("handed over", ANY)]
        k = self.crossing
        if k == 0:
            if self.cut_line and self.cut_line - 1 < CUT_EVIDENCE_LINES:
                return [cut, handed_over]
            return [cut]
        if self.few():
            shown = ", ".join(str(n) for n in self.first_crossing) + (", ..." if k > 8 else "")
            return [[("damaged", (str(k), shown))] + cut]
        return [[("not MacPaint", ())], handed_over, [("named damage", (str(k), str(self.lines_read())))] + cut]

    def check(self, said):
        """None if `said` (the (form, numbers) of each warning, in order) is
        one of the allowed sequences, else what was allowed."""
        for sequence in self.allowed():
            if len(sequence) == len(said) and all(
                    form == s[0] and (numbers is ANY or tuple(numbers) == s[1])
                    for (form, numbers), s in zip(sequence, said)):
                return None
        return " or ".join("[" + ", ".join(f"{form} {' '.join(numbers or ('...',))}".strip()
                                           for form, numbers in sequence) + "]" for sequence in self.allowed())


def made_reading(lines, present, size, data_at):
    """The Reading of made packed lines of which `present` bytes lie in the
    file: a line crosses when its runs pass its end, and the cut lies in the
    first line whose runs are not all there."""
    crossing, first, at = 0, [], 0
    for number, line in enumerate(lines, 1):
        at += len(line.packed)
        if at > present:
            return Reading(crossing, first, number, size, data_at)
        if line.crosses:
            crossing += 1
            if len(first) < 8:
                first.append(number)
    return Reading(crossing, first, 0, size, data_at)


class Document:
    __slots__ = ("kind", "expected", "macbinary", "netpbm")

    def __init__(self, kind, expected, macbinary, netpbm):
        self.kind, self.expected, self.macbinary, self.netpbm = kind, expected, macbinary, netpbm


def make_documents(count, folder, sample, jobs, seed=1):
    """Writes `count` distinct files 1.mac... into folder; returns the
    Document of each sampled number, counts of each kind, and the Reading
    of each document (a list indexed by number)."""
    rng = random.Random(seed)
    pool = line_pool(rng, 6000)
    clean_pool = [line for line in pool if not line.crosses]
    crossing_pool = [line for line in pool if line.crosses]
    pictures = max(10, min(500, count // 50))
    rasters = []
    for _ in range(pictures):
        rasters.append(b"".join(rng.choice(pool).raw for _ in range(LINES)))
    with ThreadPoolExecutor(jobs) as ex:
        netpbm = list(ex.map(netpbm_picture, [(r, i % 10 == 9) for i, r in enumerate(rasters)]))
    kept, kinds, seen, uses = {}, {}, set(), [0] * pictures
    readings = [None] * (count + 1)
    # netpbm packs each line by itself: clean and whole.
    netpbm_reading = Reading(0, (), 0, 0, 0)
    for n in range(1, count + 1):
        r = random.Random(seed * 1000003 + n)
        if r.random() < 0.3:
            p = r.randrange(pictures)
            raster, packed = netpbm[p]
            uses[p] += 1
            macbinary = uses[p] > 1  # the picture again, behind a header of its own name
            data = macbinary_header(f"soak {n}.pntg", len(packed)) + packed if macbinary else packed
            kind = "netpbm" + (", MacBinary" if macbinary else "")
            doc = Document(kind, raster, macbinary, True)
            readings[n] = netpbm_reading
        else:
            # Clean pictures, as a writer packs them line by line; pictures
            # with a few lines damaged (packed past their end); and pictures
            # of lines of every packing, many of them crossing.
            way = r.random()
            if way < 0.6:
                rest = r.choices(clean_pool, k=LINES - 1)
                if way >= 0.4:
                    for i in r.sample(range(LINES - 1), r.randrange(1, 40)):
                        rest[i] = r.choice(crossing_pool)
            else:
                rest = r.choices(pool, k=LINES - 1)
            lines = [PoolLine(number_line(n), packbits(number_line(n)))] + rest
            body = macpaint_header(r) + b"".join(line.packed for line in lines)
            if r.random() < 0.3:
                body += bytes(-len(body) % 512)  # padded to a whole disk block, as many files are
            macbinary = r.random() < 0.2
            prefix = macbinary_header(f"made {n}", len(body)) if macbinary else b""
            cut = r.random() < 0.15
            packed_bytes = len(body) - HEADER
            if cut:
                point = cut_point(r, lines, HEADER, len(body))
                body = body[:point]
                packed_bytes = point - HEADER
            readings[n] = made_reading(lines, packed_bytes, len(prefix) + len(body),
                                       len(prefix) + HEADER)
            if cut:
                expected = expected_cut(lines, point - HEADER) if n in sample else None
            else:
                expected = b"".join(line.raw for line in lines) if n in sample else None
            data = prefix + body
            kind = "made" + (", MacBinary" if macbinary else "") + (", cut off" if cut else "")
            doc = Document(kind, expected, macbinary, False)
        digest = hashlib.sha1(data).digest()
        if digest in seen:
            sys.exit(f"soak: document {n} is a copy of an earlier one")
        seen.add(digest)
        with open(os.path.join(folder, f"{n}.mac"), "wb") as f:
            f.write(data)
        kinds[doc.kind] = kinds.get(doc.kind, 0) + 1
        if n in sample:
            kept[n] = doc
    return kept, kinds, readings


# --- the run ------------------------------------------------------------------

def resident_kib(pid, after):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else ""
    # An exited process keeps its status file, without memory lines.
    if "VmRSS" not in fields:
        sys.exit(f"soak: mpconvert ended before its memory after {after} documents could be read")
    return int(fields["VmRSS"]), int(fields["VmHWM"])


def raster_of(path, fmt):
    if fmt == "png":
        data = subprocess.run(["pngtopnm", path], stdout=subprocess.PIPE, check=True,
                              stderr=subprocess.DEVNULL).stdout
    else:
        with open(path, "rb") as f:
            data = f.read()
    return data[len(PBM_HEAD):] if data.startswith(PBM_HEAD) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mpconvert", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--format", choices=("png", "pbm"), default="png")
    parser.add_argument("--work", default="build/soak")
    parser.add_argument("--record")
    parser.add_argument("--commit", default="")
    parser.add_argument("documents", type=int)
    args = parser.parse_args()
    n_docs, jobs = args.documents, args.jobs
    total = n_docs + max(jobs, min(n_docs, 1000))
    folder = os.path.abspath(os.path.join(args.work, "documents"))
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)

    sample = set(range(1, min(total, 200) + 1)) | set(range(97, total + 1, 97))
    started = time.monotonic()
    kept, kinds, readings = make_documents(total, folder, sample, jobs)
    made_seconds = time.monotonic() - started
    print(f"soak: made {total} documents in {made_seconds:.0f} s: " +
          ", ".join(f"{v} {k}" for k, v in sorted(kinds.items())))

    list_path = os.path.join(args.work, "inputs.txt")
    with open(list_path, "w") as f:
        f.writelines(f"{n}.mac\n" for n in range(1, total + 1))
    out_ext = "." + args.format
    checkpoints = sorted({10 ** e for e in range(2, 10) if 10 ** e <= n_docs} | {n_docs})
    log_path = os.path.join(args.work, "mpconvert.log")
    with open(log_path, "wb") as log:
        began = time.monotonic()
        # Every file to the module exactly as stored, the reading that the
        # expected rasters are made by; refused ones too.
        proc = subprocess.Popen([os.path.abspath(args.mpconvert), "-j", str(jobs), "-f", args.format,
                                 "--as-stored", "--force", "--inputs-from", os.path.abspath(list_path)],
                                cwd=folder, stdout=subprocess.DEVNULL, stderr=log)
        figures, done, pending = [], 0, list(checkpoints)
        while done < total:
            # The next figure first: clearing outputs away may fall behind.
            if pending and os.path.exists(os.path.join(folder, f"{pending[0]}{out_ext}")):
                rss, hwm = resident_kib(proc.pid, pending[0])
                figures.append((pending[0], rss, hwm, time.monotonic() - began))
                pending.pop(0)
                # The rest is left for the final clean-up, so that the time
                # is mpconvert's own, not that of a clean-up falling behind.
                if not pending:
                    break
                continue
            output = os.path.join(folder, f"{done + 1}{out_ext}")
            if (not pending or done + 1 < pending[0]) and os.path.exists(output):
                done += 1
                if done not in sample:
                    os.unlink(output)
                    os.unlink(os.path.join(folder, f"{done}.mac"))
                continue
            if proc.poll() is not None:
                break
            time.sleep(0.001)
        status = proc.wait()
        seconds = time.monotonic() - began

    # Every line of the log is a warning, or the closing count; anything
    # else (a note, an error) is a fault. Each document's warnings must be
    # one of the sequences its reading allows (see FORMS).
    with open(log_path, errors="replace") as f:
        log_lines = f.read().splitlines()
    said, faults = {}, []
    for line in log_lines:
        m = re.match(r"mpconvert: (\d+)\.mac: warning: (.*)", line)
        form = warning_form(m.group(2)) if m else None
        if form:
            said.setdefault(int(m.group(1)), []).append(form)
        elif not re.match(r"mpconvert: \d+ files converted, ", line):
            faults.append(line)
    unexpected = []
    form_counts, reading_counts = {}, {}
    for n in range(1, total + 1):
        reading, forms = readings[n], said.get(n, [])
        allowed = reading.check(forms)
        if allowed is not None:
            unexpected.append((n, forms, allowed))
        reading_counts[reading.kind()] = reading_counts.get(reading.kind(), 0) + 1
        for name, _ in forms:
            form_counts[name] = form_counts.get(name, 0) + 1
    # Outputs up to `done` all appeared; past it, one that is missing failed.
    failures = sum(1 for n in range(done + 1, total + 1) if not os.path.exists(os.path.join(folder, f"{n}{out_ext}")))

    exact, wrong = 0, []
    for n in sorted(kept):
        doc = kept[n]
        path = os.path.join(folder, f"{n}{out_ext}")
        if not os.path.exists(path):
            continue
        if raster_of(path, args.format) == doc.expected:
            exact += 1
        else:
            wrong.append(f"{n}.mac ({doc.kind})")
        if doc.netpbm:
            # netpbm's own decoder, a second opinion on the raster expected.
            command = ["macptopbm"] + (["-extraskip", str(MACBINARY)] if doc.macbinary else [])
            command.append(os.path.join(folder, f"{n}.mac"))
            other = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            if not other.endswith(doc.expected):
                wrong.append(f"{n}.mac: macptopbm disagrees with the picture it was packed from")

    print(f"soak: mpconvert -j {jobs} -f {args.format}, {total} documents, exit status {status}")
    print("soak: documents  resident (KiB)  peak (KiB)  seconds")
    for count, rss, hwm, at in figures:
        print(f"soak: {count:>9}  {rss:>14}  {hwm:>10}  {at:>7.1f}")
    # Growth is judged from 10^3 documents on, or from 10^2 in a short run.
    base = 1000 if n_docs >= 10000 else 100
    first = next((f for f in figures if f[0] >= base), figures[0] if figures else None)
    last = figures[-1] if figures else None
    growth = (last[1] - first[1]) if first and last else 0
    per_doc_ms = 1000 * seconds / total
    print(f"soak: growth from {first[0] if first else 0} to {last[0] if last else 0} documents: {growth} KiB")
    print(f"soak: {per_doc_ms:.3f} ms per document at -j {jobs} ({per_doc_ms * jobs:.3f} ms of one thread), "
          f"{seconds:.1f} s in all")
    print(f"soak: {failures} failures, {exact} of {len(kept)} sampled outputs exact")
    print("soak: read as stored: " + ", ".join(f"{reading_counts.get(k, 0)} {k}" for k in (
        "clean and whole", "clean, cut", "a few crossing lines", "many crossing lines")))
    print(f"soak: warnings as predicted for {total - len(unexpected)} of {total} documents: " +
          ", ".join(f"{form_counts.get(name, 0)} {name}" for name, _ in FORMS))
    sys.stdout.flush()
    for w in wrong[:20]:
        print(f"soak: not exact: {w}", file=sys.stderr)
    for line in faults[:20]:
        print(f"soak: mpconvert said: {line}", file=sys.stderr)
    for n, forms, allowed in unexpected[:20]:
        got = ", ".join(f"{name} {' '.join(numbers)}".strip() for name, numbers in forms)
        print(f"soak: {n}.mac ({readings[n].kind()}) was warned [{got}], predicted {allowed}", file=sys.stderr)

    for count in pending:
        # The figure is read when that document's output appears: a document
        # that failed gives none.
        why = ("mpconvert ended first" if os.path.exists(os.path.join(folder, f"{count}{out_ext}"))
               else f"{count}.mac gave no output")
        print(f"soak: no memory figure after {count} documents: {why}", file=sys.stderr)
    want_status = 5 if said else 0
    ok = (status == want_status and failures == 0 and not wrong and exact == len(kept) and growth <= 1024 and not faults
          and not unexpected and not pending)
    if args.record:
        def at(count):
            f = next((f for f in figures if f[0] == count), None)
            return f"{f[1] / 1024:.2f}" if f else "-"
        cells = [time.strftime("%Y-%m-%d %H:%M", time.gmtime()), args.commit, str(n_docs), str(jobs), args.format,
                 " / ".join(at(c) for c in (1000, 10000, 100000)), f"{growth}", f"{per_doc_ms:.3f}",
                 str(failures), f"{exact} of {len(kept)}"]
        subprocess.run([os.path.join(os.path.dirname(__file__), "append-table-row.py"), args.record,
                        "## Soak of the sample host"] + cells, check=True)
    subprocess.run(["rm", "-rf", folder, list_path], check=True)
    if not ok:
        print("soak: FAILED" + (" (memory grew by more than 1 MiB)" if growth > 1024 else ""), file=sys.stderr)
        sys.exit(1)
    print("soak: passed")


if __name__ == "__main__":
    main()
