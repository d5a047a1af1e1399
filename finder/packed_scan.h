// SPDX-License-Identifier: MIT
// The packed data read two ways: line by line, as the module reads them, and
// as one continuous stream, as a continuous decoder reads them; and the
// stream re-split so that the module's reading gives what the stream meant.
#ifndef MPF_PACKED_SCAN_H
#define MPF_PACKED_SCAN_H

#include <cstdint>
#include <vector>

namespace mpf {

constexpr uint32_t kLines = 720;
constexpr uint32_t kLineBytes = 72;
constexpr uint64_t kMacBinaryBytes = 128;
constexpr uint64_t kHeaderBytes = 512;
constexpr uint64_t kTypeAt = 65; // the module's one-byte MacBinary test
// The most one line can take: 71 one-byte literals, then a 128-byte literal
// begun at byte 71.
constexpr uint64_t kLineMostBytes = 71 * 2 + 129;
// The farthest any reading reaches: data at 640, 720 of the longest lines.
constexpr uint64_t kReachMostBytes = kMacBinaryBytes + kHeaderBytes + kLines * kLineMostBytes;
constexpr uint32_t kCrossingLinesKept = 8;

// The module's reading: 720 lines from `start`, each decoded by itself; a run
// begun inside a line is decoded whole and what passes byte 71 is dropped.
struct LineScan {
    uint64_t start = 0;
    uint64_t end = 0;           // after the last byte of line 720, or the bytes' end when cut
    uint32_t linesCrossing = 0; // lines whose last run passes byte 71
    uint32_t firstCrossing[kCrossingLinesKept] = {};
    uint32_t cutLine = 0; // the line (from 1) in which the bytes end; 0 when all 720 are whole
    uint32_t count0x80Runs = 0;
    bool clean() const { return linesCrossing == 0 && cutLine == 0; }
};

// Walks `count` bytes from `start` (which may lie past them). Reads at most
// kReachMostBytes past `start`.
LineScan scanPerLine(const uint8_t *bytes, uint64_t count, uint64_t start);

// A continuous reading: runs fill 720 x 72 bytes in order, across line ends;
// 0x80 makes 129 copies; what the last run makes past the picture is dropped.
struct StreamScan {
    uint64_t start = 0;
    uint64_t end = 0;           // after the run that completes the picture, or the bytes' end
    bool whole = false;         // the picture was completed within the bytes
    bool exact = false;         // by a run that ends with the picture, as a packer's last run does
    uint32_t runsCrossing = 0;  // runs that pass a line end
    uint32_t linesCrossing = 0; // line ends that a run passes
};

StreamScan scanStream(const uint8_t *bytes, uint64_t count, uint64_t start);

// The stream from `start` packed again with every run cut at the line ends
// (a literal into literals, a repeat into repeats, a one-byte piece of a
// repeat as a one-byte literal), so that per-line reading yields the same
// 720 lines. Appends to `out`; returns the runs that were split. Needs a
// whole stream (scanStream(...).whole).
uint32_t resplitStream(const uint8_t *bytes, uint64_t count, uint64_t start, std::vector<uint8_t> &out);

} // namespace mpf

#endif
