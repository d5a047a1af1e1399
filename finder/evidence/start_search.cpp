// SPDX-License-Identifier: MIT
#include "start_search.h"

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

bool versionShape(const uint8_t *b, uint64_t count, uint64_t h) {
    return h + 4 <= count && b[h] == 0 && b[h + 1] == 0 && b[h + 2] == 0 && b[h + 3] < 4;
}

} // namespace

DisplacedStart findDisplacedStart(const uint8_t *b, uint64_t count) {
    DisplacedStart best;
    if (count <= kHeaderBytes)
        return best;
    uint64_t last = count - kHeaderBytes - 1;
    if (last > kSearchMostBytes)
        last = kSearchMostBytes;
    LineGraph graph(b, count);
    uint32_t walks = 0;
    uint64_t bestGap = ~uint64_t{0};
    // Non-zero bytes among the 204 before the data of the start at h.
    uint32_t tailNonZero = 0;
    for (uint64_t i = kHeaderBytes - kHeaderTailBytes; i < kHeaderBytes; i++)
        tailNonZero += b[i] != 0;
    for (uint64_t h = 0; h <= last; h++) {
        if (h > 0) {
            tailNonZero -= b[h - 1 + kHeaderBytes - kHeaderTailBytes] != 0;
            tailNonZero += b[h - 1 + kHeaderBytes] != 0;
        }
        if (h == 0 || h == kMacBinaryBytes)
            continue; // the module's own starts, weighed before any search
        if (tailNonZero != 0 && !versionShape(b, count, h))
            continue;
        uint64_t data = h + kHeaderBytes;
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
        uint64_t gap = end <= contentEnd ? contentEnd - end : ~uint64_t{0} - 1;
        // On a tie the later start wins: an earlier one in step with it read
        // the header's zero bytes as runs.
        if (gap <= bestGap) {
            bestGap = gap;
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
