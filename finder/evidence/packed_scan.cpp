// SPDX-License-Identifier: MIT
#include "packed_scan.h"

namespace mpf {

LineScan scanPerLine(const uint8_t *bytes, uint64_t count, uint64_t start) {
    LineScan scan;
    scan.start = start;
    RunWalkEnd end = walkRuns(bytes, count, start, Reading::PerLine, [&](const PackedRun &run) {
        scan.count0x80Runs += run.countByte == 0x80 ? 1 : 0;
        if (run.complete && run.lineEndsPassed() > 0) {
            if (scan.linesCrossing < kCrossingLinesKept)
                scan.firstCrossing[scan.linesCrossing] = run.line + 1;
            scan.linesCrossing++;
        }
    });
    scan.cutLine = end.whole() ? 0 : end.line + 1;
    scan.end = scan.cutLine ? (count > start ? count : start) : end.at;
    return scan;
}

StreamScan scanStream(const uint8_t *bytes, uint64_t count, uint64_t start) {
    StreamScan scan;
    scan.start = start;
    uint32_t lastLiteral = 0; // bytes of the run before, when a literal
    RunWalkEnd end = walkRuns(bytes, count, start, Reading::OneStream, [&](const PackedRun &run) {
        if (!run.complete)
            return;
        scan.runs++;
        if (run.literal && lastLiteral != 0 && lastLiteral < 128 && run.column != 0)
            scan.unjoinedLiterals++;
        lastLiteral = run.literal ? run.length : 0;
        // The picture's own end is no line end a run passes.
        if (run.lineEndsPassed() > 0 && run.line + 1 < kLines) {
            scan.runsCrossing++;
            scan.linesCrossing += run.lineEndsPassed();
        }
    });
    scan.whole = end.whole();
    scan.exact = end.exact();
    scan.end = scan.whole ? end.at : (count > start ? count : start);
    return scan;
}

uint32_t resplitStream(const uint8_t *bytes, uint64_t count, uint64_t start, std::vector<uint8_t> &out) {
    constexpr uint64_t total = uint64_t{kLines} * kLineBytes;
    uint32_t split = 0;
    walkRuns(bytes, count, start, Reading::OneStream, [&](const PackedRun &run) {
        if (!run.complete)
            return;
        const uint8_t *from = &bytes[run.offset + 1];
        uint64_t made = uint64_t{run.line} * kLineBytes + run.column;
        uint64_t left = kLineBytes - run.column;
        uint64_t remaining = run.length;
        if (remaining > total - made)
            remaining = total - made; // the continuous reader drops what passes the picture
        split += remaining > left ? 1 : 0;
        while (remaining > 0) {
            uint64_t piece = remaining < left ? remaining : left;
            if (run.literal) {
                out.push_back(static_cast<uint8_t>(piece - 1));
                out.insert(out.end(), from, from + piece);
                from += piece;
            } else if (piece == 1) {
                out.push_back(0);
                out.push_back(*from);
            } else {
                out.push_back(static_cast<uint8_t>(257 - piece));
                out.push_back(*from);
            }
            remaining -= piece;
            left = kLineBytes;
        }
    });
    return split;
}

} // namespace mpf
