// SPDX-License-Identifier: MIT
#include "line_ends.h"

#include <cstddef>
#include <cstring>

#include "packed_scan.h"

namespace mpf {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// Fewer marks than this are chance, not a transfer's doing.
constexpr uint64_t kLeastMarks = 3;
// A search that takes more steps than this proves nothing.
constexpr uint64_t kMostSearchSteps = uint64_t{1} << 21;

// One reading of the undone bytes, part way: where it stands in the damaged
// bytes, and in the picture.
struct Reading {
    uint64_t pos = 0;
    bool pendingLf = false; // a CR was put back before the LF at `pos`
    bool putCrBack = false; // the next byte read is to be a CR put back
    uint32_t line = 0, column = 0;
    uint32_t need = 0; // bytes of the current run still to read; 0 before a count byte
    uint32_t runLength = 0;
    size_t inserts = 0; // CRs put back so far
};

class CrlfSearch {
  public:
    CrlfSearch(const uint8_t *b, uint64_t count) : b_(b), count_(count) {}

    // Readings from `data` that fit: 0, 1, or 2 for "more than one"; 3 when
    // the search ran out of steps.
    int fits(uint64_t data) {
        choices_.clear();
        inserts_.clear();
        Reading r;
        r.pos = data;
        int found = 0;
        while (true) {
            int result = advance(r);
            if (result == 2)
                return 3;
            if (result == 1) {
                if (++found > 1)
                    return 2;
                solution_.assign(inserts_.begin(), inserts_.begin() + static_cast<ptrdiff_t>(r.inserts));
            }
            if (choices_.empty())
                return found;
            r = choices_.back();
            choices_.pop_back();
            r.putCrBack = true;
        }
    }

    const std::vector<uint64_t> &solution() const { return solution_; }

  private:
    bool readByte(Reading &r, uint8_t &out) {
        if (r.putCrBack) {
            r.putCrBack = false;
            inserts_.resize(r.inserts);
            inserts_.push_back(r.pos);
            r.inserts++;
            r.pendingLf = true;
            out = kCr;
            return true;
        }
        if (r.pendingLf) {
            r.pendingLf = false;
            r.pos++;
            out = kLf;
            return true;
        }
        if (r.pos >= count_)
            return false;
        if (b_[r.pos] == kLf)
            choices_.push_back(r); // the other choice: a CR put back before it
        out = b_[r.pos++];
        return true;
    }

    // 1: 720 clean lines that end with the bytes; 0: no fit; 2: out of steps.
    int advance(Reading &r) {
        while (true) {
            if (++steps_ > kMostSearchSteps)
                return 2;
            if (r.need == 0) {
                if (r.line == kLines)
                    return r.pos == count_ && !r.pendingLf && !r.putCrBack ? 1 : 0;
                uint8_t c = 0;
                if (!readByte(r, c))
                    return 0;
                bool literal = c < 0x80;
                uint32_t length = literal ? c + 1u : 257u - c;
                if (r.column + length > kLineBytes)
                    return 0;
                r.runLength = length;
                r.need = literal ? length : 1;
                continue;
            }
            if (!r.putCrBack && !r.pendingLf) {
                // Skip to the next LF inside the run, the only byte with a choice.
                uint64_t left = count_ - r.pos;
                uint64_t span = r.need < left ? r.need : left;
                const void *lf = memchr(b_ + r.pos, kLf, static_cast<size_t>(span));
                uint64_t skip = lf ? static_cast<const uint8_t *>(lf) - (b_ + r.pos) : span;
                r.pos += skip;
                r.need -= static_cast<uint32_t>(skip);
                if (r.need > 0 && r.pos >= count_)
                    return 0;
            }
            if (r.need > 0) {
                uint8_t byte = 0;
                if (!readByte(r, byte))
                    return 0;
                r.need--;
            }
            if (r.need == 0) {
                r.column += r.runLength;
                if (r.column == kLineBytes) {
                    r.line++;
                    r.column = 0;
                }
            }
        }
    }

    const uint8_t *b_;
    uint64_t count_;
    uint64_t steps_ = 0;
    std::vector<Reading> choices_;
    std::vector<uint64_t> inserts_;
    std::vector<uint64_t> solution_;
};

} // namespace

LineEndMarks lineEndMarksOf(const uint8_t *b, uint64_t count) {
    LineEndMarks m;
    m.sampled = count;
    for (uint64_t i = 0; i < count; i++) {
        uint8_t c = b[i];
        m.cr += c == kCr;
        m.lf += c == kLf;
        m.highBytes += c >> 7;
        m.crlf += c == kCr && i + 1 < count && b[i + 1] == kLf;
    }
    return m;
}

bool looksCrToCrlf(const LineEndMarks &m) {
    return m.cr >= kLeastMarks && m.crlf == m.cr;
}

bool looksLfToCrlf(const LineEndMarks &m) {
    return m.lf >= kLeastMarks && m.crlf == m.lf;
}

bool looksLfToCr(const LineEndMarks &m) {
    return m.lf == 0 && m.cr >= kLeastMarks;
}

bool looksCrToLf(const LineEndMarks &m) {
    return m.cr == 0 && m.lf >= kLeastMarks;
}

bool looksCrlfToLf(const LineEndMarks &m) {
    return m.crlf == 0 && m.lf >= kLeastMarks;
}

bool looksSevenBit(const LineEndMarks &m) {
    return m.highBytes == 0 && m.sampled > 0;
}

std::vector<uint8_t> undoCrToCrlf(const uint8_t *b, uint64_t count) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; i++) {
        out.push_back(b[i]);
        if (b[i] == kCr && i + 1 < count && b[i + 1] == kLf)
            i++;
    }
    return out;
}

std::vector<uint8_t> undoLfToCrlf(const uint8_t *b, uint64_t count) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; i++)
        if (!(b[i] == kCr && i + 1 < count && b[i + 1] == kLf))
            out.push_back(b[i]);
    return out;
}

bool undoCrlfToLf(const uint8_t *b, uint64_t count, uint64_t header, std::vector<uint8_t> &out) {
    const uint64_t dataAt = header + kHeaderBytes; // in the undone bytes
    CrlfSearch search(b, count);
    int fitting = 0;
    uint64_t fitData = 0;
    std::vector<uint64_t> inserts;
    // The header's LFs that took a CR back: k of them, so its data start k
    // bytes early in the damaged bytes.
    uint64_t lfsBefore = 0;
    for (uint64_t i = 0; i < dataAt && i < count; i++)
        lfsBefore += b[i] == kLf;
    for (uint64_t k = 0; k <= lfsBefore && k <= dataAt; k++) {
        uint64_t data = dataAt - k;
        uint64_t lfs = 0;
        for (uint64_t i = 0; i < data && i < count; i++)
            lfs += b[i] == kLf;
        if (lfs < k || data >= count)
            continue;
        int fits = search.fits(data);
        if (fits >= 2)
            return false;
        if (fits == 1) {
            if (++fitting > 1)
                return false;
            fitData = data;
            inserts = search.solution();
        }
    }
    if (fitting != 1)
        return false;
    out.clear();
    out.reserve(static_cast<size_t>(count + inserts.size() + 16));
    uint64_t headerCrs = dataAt - fitData;
    size_t next = 0;
    for (uint64_t i = 0; i < count; i++) {
        if (b[i] == kLf) {
            if (i < fitData ? headerCrs > 0 : next < inserts.size() && inserts[next] == i) {
                out.push_back(kCr);
                if (i < fitData)
                    headerCrs--;
                else
                    next++;
            }
        }
        out.push_back(b[i]);
    }
    return true;
}

} // namespace mpf
