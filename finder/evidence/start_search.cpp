// SPDX-License-Identifier: MIT
#include "start_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "macbinary.h"
#include "packed_scan.h"

namespace mpf {

namespace {

constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// The header's last 204 bytes, which writers leave zero.
constexpr uint64_t kHeaderTailBytes = 204;
// Starts whose 720 lines are looked for; beyond that the bytes are not a
// displaced picture but something that reads as lines everywhere (zeros).
constexpr uint32_t kMostWalks = 64;
// While bytes arrive, a start needs this many clean lines so far.
constexpr uint32_t kPartialLeastLines = 16;

// The offset after one line read from `at` as the module reads it, or kFail
// when a run passes the line end or the bytes end first.
uint32_t lineEnd(const uint8_t *b, uint64_t count, uint64_t at) {
    uint32_t column = 0;
    while (at < count) {
        PackedRun run = packedRunAt(b, count, at);
        if (!run.complete || column + run.length > kLineBytes)
            return kFail;
        at += run.bytes;
        column += run.length;
        if (column == kLineBytes)
            return static_cast<uint32_t>(at);
    }
    return kFail;
}

class LineGraph {
  public:
    LineGraph(const uint8_t *b, uint64_t count) : b_(b), count_(count) {}

    // Clean lines that read one after another from `at`, every one of them.
    uint32_t depth(uint64_t at) {
        if (next_.empty()) {
            next_.assign(count_ + 1, kFail);
            depth_.assign(count_ + 1, kUnknown);
        }
        path_.clear();
        uint64_t p = at;
        uint32_t base = 0;
        while (p < count_) {
            if (depth_[p] != kUnknown) {
                base = depth_[p];
                break;
            }
            uint32_t n = lineEnd(b_, count_, p);
            next_[p] = n;
            if (n == kFail) {
                depth_[p] = 0;
                break;
            }
            path_.push_back(p);
            p = n;
        }
        // `base` is the depth of the node after the last one on the path.
        for (size_t i = path_.size(); i-- > 0;)
            depth_[path_[i]] = ++base;
        return at < count_ ? depth_[at] : 0;
    }

    // After 720 lines from `at`, which depth() has found clean.
    uint64_t end720(uint64_t at) const {
        for (uint32_t line = 0; line < kLines; line++)
            at = next_[at];
        return at;
    }

  private:
    const uint8_t *b_;
    uint64_t count_;
    std::vector<uint32_t> next_;
    std::vector<uint32_t> depth_;
    std::vector<uint64_t> path_;
};

// 2 for a version word below 4 and a zero tail, 1 for one of them.
uint32_t headerShapes(const uint8_t *b, uint64_t count, uint64_t h) {
    if (h + kHeaderBytes > count)
        return 0;
    bool version = b[h] == 0 && b[h + 1] == 0 && b[h + 2] == 0 && b[h + 3] < 4;
    bool tail = true;
    for (uint64_t i = h + kHeaderBytes - kHeaderTailBytes; i < h + kHeaderBytes && tail; i++)
        tail = b[i] == 0;
    return (version ? 1u : 0u) + (tail ? 1u : 0u);
}

} // namespace

DisplacedStart findDisplacedStart(const uint8_t *b, uint64_t count, bool partial) {
    DisplacedStart best;
    if (count <= kHeaderBytes)
        return best;
    uint64_t last = count - kHeaderBytes - 1;
    if (last > kSearchMostBytes)
        last = kSearchMostBytes;
    // Every start with a header's shape lies at a zero byte (its version)
    // or before a run of zero bytes (its tail): the zero runs are found with
    // memchr, so that bytes without zeros cost next to nothing.
    std::vector<uint64_t> starts;
    uint64_t reach = last + kHeaderBytes;
    for (uint64_t at = 0; at < reach;) {
        const void *zero = memchr(b + at, 0, static_cast<size_t>(reach - at));
        if (!zero)
            break;
        uint64_t z = static_cast<const uint8_t *>(zero) - b;
        uint64_t e = z;
        while (e < count && b[e] == 0)
            e++;
        // Versions: three zero bytes, then one below 4.
        for (uint64_t h = z; h + 3 <= e && h <= last; h++)
            if (h + 3 < count && b[h + 3] < 4)
                starts.push_back(h);
        // Tails: the 204 bytes before the data all in this run.
        if (e - z >= kHeaderTailBytes) {
            uint64_t from = z + kHeaderTailBytes >= kHeaderBytes ? z + kHeaderTailBytes - kHeaderBytes : 0;
            for (uint64_t h = from; h + kHeaderBytes <= e && h <= last; h++)
                starts.push_back(h);
        }
        at = e + 1;
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    LineGraph graph(b, count);
    uint32_t walks = 0;
    uint64_t bestGap = ~uint64_t{0};
    uint32_t bestShape = 0;
    for (uint64_t h : starts) {
        if (h == 0 || h == kMacBinaryBytes)
            continue; // the module's own starts, weighed before any search
        uint64_t data = h + kHeaderBytes;
        if (partial) {
            // Arriving: lines that read cleanly to where the bytes end so far.
            // A start with both a header's version and its zero tail beats
            // one with either (an earlier start in a zero prefix reads the
            // true header's patterns as its tail), then more lines.
            if (graph.depth(data) < kPartialLeastLines || walks >= kMostWalks)
                continue;
            walks++;
            LineScan scan = scanPerLine(b, count, data);
            if (scan.linesCrossing != 0 || scan.cutLine == 0)
                continue;
            uint64_t score = uint64_t{headerShapes(b, count, h)} << 32 | scan.cutLine;
            if (!best.found || score >= bestGap) {
                bestGap = score;
                best.found = true;
                best.header = h;
                best.dataEnd = count;
                best.contentEnd = count;
                best.macBinary =
                    h >= kMacBinaryBytes &&
                    readMacBinary(b + h - kMacBinaryBytes, static_cast<size_t>(count - h + kMacBinaryBytes))
                            .version != 0;
            }
            continue;
        }
        if (graph.depth(data) < kLines)
            continue;
        best.cleanStarts++;
        if (++walks > kMostWalks)
            return DisplacedStart{};
        uint64_t end = graph.end720(data);
        uint64_t contentEnd = count;
        bool macBinary = false;
        if (h >= kMacBinaryBytes) {
            MacBinary mb =
                readMacBinary(b + h - kMacBinaryBytes, static_cast<size_t>(count - h + kMacBinaryBytes));
            if (mb.version != 0 && mb.dataForkBytes > kHeaderBytes && h + mb.dataForkBytes <= count) {
                macBinary = true;
                contentEnd = h + mb.dataForkBytes;
            }
        }
        // Zero bytes at the content's end read as lines too (a literal of
        // one zero byte in two), so a start one line late ends in the
        // padding. Best: the earliest end that covers every non-zero byte
        // of the content; else (data appended) the latest end before it. On
        // a tie the later start wins: an earlier one in step with it read
        // the header's zero bytes as runs.
        uint64_t covered = contentEnd;
        while (covered > data && b[covered - 1] == 0)
            covered--;
        uint64_t score = end > contentEnd ? ~uint64_t{0}
                         : end >= covered ? end - covered
                                          : (uint64_t{1} << 40) + (covered - end);
        // A tie is broken by the header's shape first: a start inside the
        // true header's patterns or its data, in step with it, lacks the
        // zero tail that the true one has.
        uint32_t shape = headerShapes(b, count, h);
        if (score < bestGap || (score == bestGap && shape >= bestShape)) {
            bestGap = score;
            bestShape = shape;
            best.found = true;
            best.header = h;
            best.dataEnd = end;
            best.contentEnd = contentEnd;
            best.macBinary = macBinary;
        }
    }
    return best;
}

} // namespace mpf
