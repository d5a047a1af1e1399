// SPDX-License-Identifier: MIT
// The packed data read two ways: line by line, as the module reads them, and
// as one continuous stream, as a continuous decoder reads them; and the
// stream re-split so that the module's reading gives what the stream meant.
// The walk over the runs that all three are written on is inline here, for
// the fuzz mutator's view of a file too.
#ifndef MPF_PACKED_SCAN_H
#define MPF_PACKED_SCAN_H

#include <cstdint>
#include <vector>

#include "../macpaint_geometry.h" // beside the public headers

namespace mpf {

constexpr uint32_t kLines = MPF_PICTURE_LINES;
constexpr uint32_t kLineBytes = MPF_LINE_BYTES;
constexpr uint64_t kMacBinaryBytes = MPF_MACBINARY_HEADER_BYTES;
constexpr uint64_t kHeaderBytes = MPF_PICTURE_HEADER_BYTES;
constexpr uint64_t kTypeAt = 65; // the module's one-byte MacBinary test
// The most one line can take: 71 one-byte literals, then a 128-byte literal
// begun at byte 71.
constexpr uint64_t kLineMostBytes = 71 * 2 + 129;
// The farthest any reading reaches: data at 640, 720 of the longest lines.
constexpr uint64_t kReachMostBytes = kMacBinaryBytes + kHeaderBytes + kLines * kLineMostBytes;
constexpr uint32_t kCrossingLinesKept = 8;

// ---- The walk over the runs, which every reading here is written on (and
// the fuzz mutator's view of a file), so that the run rule is in one place.

// One run as a reading meets it.
struct PackedRun {
    uint64_t offset;   // of its count byte
    uint8_t countByte; // 0x00-0x7F a literal of countByte + 1 bytes; else a repeat of 257 - countByte
    bool literal;
    uint32_t length; // bytes it makes: 1 to 128 literal, 2 to 129 repeated (0x80 is 129)
    uint32_t bytes;  // it takes, its count byte included: 1 + length literal, 2 repeated
    bool complete;   // all of them lie within the data
    uint32_t line;   // from 0: the line its output begins in
    uint32_t column; // the byte of that line its output begins at

    // Line ends its output reaches or passes, the one it fills up to included.
    uint32_t lineEndsReached() const { return (column + length) / kLineBytes; }
    // Line ends its output runs past: per line, what passes byte 71 is dropped;
    // in one stream it goes on into the next lines.
    uint32_t lineEndsPassed() const { return (column + length - 1) / kLineBytes; }
};

inline PackedRun packedRunAt(const uint8_t *bytes, uint64_t count, uint64_t at) {
    PackedRun run{};
    run.offset = at;
    run.countByte = bytes[at];
    run.literal = run.countByte < 0x80;
    // Stored files rely on 0x80 meaning 129 copies, and continuous decoders
    // read it the same way.
    run.length = run.literal ? run.countByte + 1u : 257u - run.countByte;
    run.bytes = run.literal ? 1 + run.length : 2;
    run.complete = count - at >= run.bytes;
    return run;
}

// The two readings: the module's, in which a line ends at the run that
// fills it; and a continuous decoder's, in which runs fill the picture
// across line ends.
enum class Reading : uint8_t { PerLine, OneStream };

// Where a walk stopped: just past its last complete run, and where the next
// run's output would begin. It filled the picture when `line` reaches 720.
struct RunWalkEnd {
    uint64_t at;
    uint32_t line;
    uint32_t column;
    bool whole() const { return line >= kLines; }
    // The last run ended with the picture, as a packer's last run does.
    bool exact() const { return line == kLines && column == 0; }
};

// Walks the runs from `start` (which may lie past the data) until 720 lines
// are filled, calling visit(const PackedRun &) for each run whose count byte
// lies in the data; the walk ends at the first run that is not complete,
// after visiting it. Reads at most kReachMostBytes past `start`.
template <typename Visit>
RunWalkEnd walkRuns(const uint8_t *bytes, uint64_t count, uint64_t start, Reading reading, Visit &&visit) {
    RunWalkEnd end{start, 0, 0};
    while (end.line < kLines && end.at < count) {
        PackedRun run = packedRunAt(bytes, count, end.at);
        run.line = end.line;
        run.column = end.column;
        visit(static_cast<const PackedRun &>(run));
        if (!run.complete)
            break;
        end.at += run.bytes;
        if (reading == Reading::PerLine && run.lineEndsReached() > 0) {
            end.line++;
            end.column = 0;
        } else {
            end.line += run.lineEndsReached();
            end.column = (run.column + run.length) % kLineBytes;
        }
    }
    return end;
}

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
    uint32_t runs = 0;
    // Literals that follow a literal shorter than 128 bytes away from a line
    // end: a packer joins those, per line or as one stream, but random bytes
    // make them in about a run in four.
    uint32_t unjoinedLiterals = 0;
    bool packerLike() const { return uint64_t{unjoinedLiterals} * 10 <= runs; }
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
