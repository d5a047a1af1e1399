// SPDX-License-Identifier: MIT
#include "packed_scan.h"

namespace mpf {

namespace {

// One run at `at`: how many bytes it takes from the input and how many
// copies or literal bytes it makes.
struct Run {
    bool literal;
    uint32_t made;  // bytes it produces: 1 to 128 literal, 2 to 129 repeated
    uint64_t taken; // bytes it takes after its count byte
};

Run runAt(uint8_t count) {
    // Stored files rely on 0x80 meaning 129 copies, and continuous decoders
    // read it the same way.
    if (count < 0x80)
        return {true, count + 1u, count + 1u};
    return {false, 257u - count, 1};
}

} // namespace

LineScan scanPerLine(const uint8_t *bytes, uint64_t count, uint64_t start) {
    LineScan scan;
    scan.start = start;
    uint64_t at = start;
    for (uint32_t line = 1; line <= kLines; line++) {
        uint32_t written = 0;
        while (written < kLineBytes) {
            if (at >= count) {
                scan.cutLine = line;
                break;
            }
            Run run = runAt(bytes[at++]);
            scan.count0x80Runs += run.made == 129 ? 1 : 0;
            if (count - at < run.taken) {
                scan.cutLine = line;
                break;
            }
            at += run.taken;
            written += run.made;
        }
        if (scan.cutLine != 0)
            break;
        if (written > kLineBytes) {
            if (scan.linesCrossing < kCrossingLinesKept)
                scan.firstCrossing[scan.linesCrossing] = line;
            scan.linesCrossing++;
        }
    }
    scan.end = scan.cutLine ? (count > start ? count : start) : at;
    return scan;
}

StreamScan scanStream(const uint8_t *bytes, uint64_t count, uint64_t start) {
    StreamScan scan;
    scan.start = start;
    constexpr uint64_t total = uint64_t{kLines} * kLineBytes;
    uint64_t made = 0, at = start;
    while (made < total) {
        if (at >= count)
            break;
        Run run = runAt(bytes[at++]);
        if (count - at < run.taken)
            break;
        at += run.taken;
        uint64_t left = kLineBytes - made % kLineBytes;
        if (run.made > left && made + left < total) {
            scan.runsCrossing++;
            uint64_t past = run.made - left; // line ends passed after the first
            scan.linesCrossing += 1 + static_cast<uint32_t>((past - 1) / kLineBytes);
        }
        made += run.made;
    }
    scan.whole = made >= total;
    scan.exact = made == total;
    scan.end = scan.whole ? at : (count > start ? count : start);
    return scan;
}

uint32_t resplitStream(const uint8_t *bytes, uint64_t count, uint64_t start, std::vector<uint8_t> &out) {
    constexpr uint64_t total = uint64_t{kLines} * kLineBytes;
    uint64_t made = 0, at = start;
    uint32_t split = 0;
    while (made < total && at < count) {
        Run run = runAt(bytes[at++]);
        if (count - at < run.taken)
            break;
        const uint8_t *from = &bytes[at];
        at += run.taken;
        uint64_t left = kLineBytes - made % kLineBytes;
        uint64_t remaining = run.made;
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
            made += piece;
            remaining -= piece;
            left = kLineBytes;
        }
    }
    return split;
}

} // namespace mpf
