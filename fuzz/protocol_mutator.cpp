// SPDX-License-Identifier: MIT
#include "protocol_mutator.h"

#include <algorithm>
#include <cstring>

#include "packed_scan.h"

namespace protocol_mutator {

namespace pi = protocol_input;

namespace {

constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kMacBinaryBytes = 128;
constexpr uint32_t kMacBinaryByte = 65;
constexpr uint16_t kLineBytes = 72;
constexpr uint16_t kLongestRepeat = 129; // count byte 0x80
constexpr uint16_t kLongestLiteral = 128;
constexpr uint32_t kBlockBytes = 4096;

// Count bytes at the edges of the run rules: the shortest and longest of
// each kind, 0x80, and runs of 71, 72 and 73 bytes.
constexpr uint8_t kEdgeCounts[] = {0x00, 0x01, 0x46, 0x47, 0x48, 0x7E, 0x7F, 0x80,
                                   0x81, 0x82, 0xB8, 0xB9, 0xBA, 0xFE, 0xFF};
constexpr uint8_t kByte65Values[] = {'P', 'O', 'Q', 'p', 0x00, 0xD0, 0xFF};
constexpr uint16_t kPauseAfter[] = {1, 1, 2, 3, 5, 10, 50, 100, 359, 360, 719, 720};
constexpr uint16_t kLinesLeft[] = {0, 1, 2, 360, 719, 720, 721, 0x7FFF, 0x8000, 0xFFFF};
constexpr int16_t kRoutineIds[] = {5, 18, 26, 30, 0, 1, 4, 6, 118, 119, 120, 121, 144, 145, 146, -1, 261};
constexpr uint16_t kTypeIds[] = {1518, 1519, 1517, 0, 0xFFFF, 1518 + 256};
constexpr uint32_t kIgnoredSeeks[] = {0xFFFFFFFFu, 1, 2, 3, 0x80000000u};

template <typename T, size_t N> T oneOf(Mutator &m, const T (&table)[N]) {
    return table[m.below(N)];
}

void putU16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU32(std::vector<uint8_t> &out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

void putU64(std::vector<uint8_t> &out, uint64_t value) {
    putU32(out, static_cast<uint32_t>(value));
    putU32(out, static_cast<uint32_t>(value >> 32));
}

void replace(std::vector<uint8_t> &v, size_t from, size_t to, const std::vector<uint8_t> &with) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
}

// Which of the walk's tokens are operations, in order.
std::vector<size_t> operationTokens(const pi::Walk &walk) {
    std::vector<size_t> ops;
    for (size_t i = 0; i < walk.tokens.size(); i++)
        if (walk.tokens[i].kind == pi::Token::Operation)
            ops.push_back(i);
    return ops;
}

std::vector<uint32_t> operationOffsets(const pi::Walk &walk) {
    std::vector<uint32_t> offsets;
    for (size_t i : operationTokens(walk))
        offsets.push_back(walk.tokens[i].offset);
    return offsets;
}

// Where an operation's bytes and its routines' answers end: at the next
// operation, or at the end of the script.
uint32_t operationExtent(const pi::Walk &walk, size_t index, size_t scriptSize) {
    for (size_t i = index + 1; i < walk.tokens.size(); i++)
        if (walk.tokens[i].kind == pi::Token::Operation)
            return walk.tokens[i].offset;
    return static_cast<uint32_t>(scriptSize);
}

pi::Walk walk(const std::vector<uint8_t> &script) {
    return pi::walkScript(script.data(), script.size());
}

bool answers(const pi::State &state, CalledRoutine routine) {
    return state.answering & (1u << routine);
}

// Answers for the routines that a read or a section inserted where the
// harness stands at `state` will call: a read pauses after a chosen number
// of lines (or runs to the end), now and then with the host acting from
// inside a routine.
std::vector<uint8_t> answersFor(Mutator &m, uint8_t op, const pi::State &state) {
    std::vector<uint8_t> out;
    if (op % kScriptOpCount == kOpSection) {
        if (answers(state, kSectionKindRoutine))
            out.push_back(0);
        if (answers(state, kImageHeaderRoutine))
            out.push_back(0);
    } else if (op % kScriptOpCount == kOpRead && state.linesLeft > 0) {
        bool scan = answers(state, kScanLineRoutine), breaks = answers(state, kBreakRoutine);
        // The harness holds a picture's worth for a read nobody answers.
        uint32_t left = !scan && !breaks ? std::min(state.linesLeft, pi::kPictureLines) : state.linesLeft;
        // A read the scan-line routine alone answers ends at the line cap,
        // not at the 65535 lines a record may leave.
        uint32_t lines =
            breaks ? std::min<uint32_t>(oneOf(m, kPauseAfter), left) : std::min<uint32_t>(left, kLineCap);
        for (uint32_t line = 1; line <= lines; line++) {
            if (scan)
                out.push_back(0);
            if (breaks)
                out.push_back(line == lines && line < left ? kAnsPause : 0);
        }
    }
    if (!out.empty() && m.below(4) == 0) {
        uint8_t &b = out[m.below(static_cast<uint32_t>(out.size()))];
        b = static_cast<uint8_t>((b & kAnsPause) | (m.next() & 0x78) | (1 + m.below(7)));
    }
    return out;
}

// The input for `parts` in at most maxSize bytes: a file too long for it is
// cut off, which is one more edge case and not a wasted mutation.
std::vector<uint8_t> fitted(pi::Parts &parts, size_t maxSize) {
    if (parts.script.size() > kMaxScriptBytes)
        parts.script.resize(kMaxScriptBytes);
    if (parts.file.size() + parts.script.size() + 2 > maxSize) {
        if (parts.script.size() + 2 > maxSize)
            return {};
        parts.file.resize(maxSize - parts.script.size() - 2);
    }
    return pi::join(parts, maxSize);
}

} // namespace

// The lines as the module reads them, on the finder's walk over the runs.
Layout parseFile(const std::vector<uint8_t> &file) {
    Layout layout;
    size_t size = file.size();
    layout.macBinary = size > kMacBinaryByte && file[kMacBinaryByte] == 'P';
    layout.dataStart = kHeaderBytes + (layout.macBinary ? kMacBinaryBytes : 0);
    mpf::walkRuns(file.data(), size, layout.dataStart, mpf::Reading::PerLine, [&](const mpf::PackedRun &run) {
        if (run.column == 0) // a line's first run: the bytes reach it
            layout.lines.push_back(
                {static_cast<uint32_t>(run.offset), 0, static_cast<uint32_t>(layout.runs.size()), 0, false});
        Line &line = layout.lines.back();
        layout.runs.push_back({static_cast<uint32_t>(run.offset), static_cast<uint16_t>(run.column),
                               static_cast<uint16_t>(run.length), static_cast<uint16_t>(run.bytes),
                               run.literal, run.complete});
        line.runCount++;
        line.complete = run.complete && run.lineEndsReached() > 0;
        line.end = static_cast<uint32_t>(run.complete ? run.offset + run.bytes : size);
    });
    // A line cut short ends where the file does.
    if (!layout.lines.empty() && !layout.lines.back().complete)
        layout.lines.back().end = static_cast<uint32_t>(size);
    return layout;
}

Mutator::Mutator(uint64_t seed, ByteMutator bytes) : state_(seed), bytes_(bytes) {}

uint64_t Mutator::next() {
    // splitmix64: cheap, and every seed gives a usable stream.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t Mutator::below(uint32_t bound) {
    return bound ? static_cast<uint32_t>(next() % bound) : 0;
}

std::vector<uint8_t> Mutator::randomRun(uint16_t outLength) {
    bool literal = outLength == 1 || (outLength <= kLongestLiteral && below(2));
    std::vector<uint8_t> run;
    if (literal) {
        run.push_back(static_cast<uint8_t>(outLength - 1));
        for (uint16_t i = 0; i < outLength; i++)
            run.push_back(static_cast<uint8_t>(next()));
    } else {
        run.push_back(static_cast<uint8_t>(outLength == kLongestRepeat ? 0x80 : 257 - outLength));
        run.push_back(static_cast<uint8_t>(next()));
    }
    return run;
}

bool Mutator::runEnd(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    std::vector<uint32_t> whole;
    for (uint32_t i = 0; i < layout.lines.size(); i++)
        if (layout.lines[i].complete)
            whole.push_back(i);
    if (whole.empty())
        return false;
    for (int attempt = 0; attempt < 8; attempt++) {
        const Line &line = layout.lines[whole[below(static_cast<uint32_t>(whole.size()))]];
        if (resizeRun(file, layout, line))
            return true;
    }
    return false;
}

// Resizes one run of `line` and makes the rest of the line fit; false when
// that would change nothing.
bool Mutator::resizeRun(std::vector<uint8_t> &file, const Layout &layout, const Line &line) {
    uint32_t index = below(2) ? line.runCount - 1 : below(line.runCount);
    const Run &run = layout.runs[line.firstRun + index];
    int start = run.outStart;
    int end;
    switch (below(5)) {
    case 0:
        end = kLineBytes;
        break;
    case 1:
        end = kLineBytes - 1;
        break;
    case 2:
        end = kLineBytes + 1;
        break;
    case 3:
        end = start + kLongestRepeat; // as far past the end as a run reaches
        break;
    default:
        end = start + 1 + static_cast<int>(below(kLongestRepeat));
        break;
    }
    end = std::max(start + 1, std::min(end, start + kLongestRepeat));
    uint16_t length = static_cast<uint16_t>(end - start);
    std::vector<uint8_t> resized;
    bool literal = length == 1 || (length <= kLongestLiteral && run.literal);
    if (literal) {
        resized.push_back(static_cast<uint8_t>(length - 1));
        uint16_t kept = run.literal ? std::min(length, run.outLength) : 0;
        resized.insert(resized.end(), file.begin() + run.offset + 1, file.begin() + run.offset + 1 + kept);
        uint8_t fill = file[run.offset + 1];
        for (uint16_t i = kept; i < length; i++)
            resized.push_back(below(2) ? fill : static_cast<uint8_t>(next()));
    } else {
        resized.push_back(static_cast<uint8_t>(length == kLongestRepeat ? 0x80 : 257 - length));
        resized.push_back(file[run.offset + 1]);
    }
    // The rest of the line gives way, so that the next line starts where it
    // did; a run that now ends short of byte 72 gets one that finishes the
    // line, at or a little past its end.
    if (end < kLineBytes) {
        std::vector<uint8_t> filler = randomRun(static_cast<uint16_t>(kLineBytes + below(3) - end));
        resized.insert(resized.end(), filler.begin(), filler.end());
    }
    if (std::equal(resized.begin(), resized.end(), file.begin() + run.offset, file.begin() + line.end))
        return false;
    replace(file, run.offset, line.end, resized);
    return true;
}

bool Mutator::countByte(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.runs.empty())
        return false;
    const Run &run = layout.runs[below(static_cast<uint32_t>(layout.runs.size()))];
    file[run.offset] = oneOf(*this, kEdgeCounts);
    return true;
}

bool Mutator::insertRun(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.lines.empty())
        return false;
    const Line &line = layout.lines[below(static_cast<uint32_t>(layout.lines.size()))];
    uint32_t at = line.end;
    uint32_t index = below(line.runCount + 1);
    if (index < line.runCount)
        at = layout.runs[line.firstRun + index].offset;
    uint16_t length = static_cast<uint16_t>(below(4) ? 1 + below(8) : 1 + below(kLongestRepeat));
    std::vector<uint8_t> run = randomRun(length);
    file.insert(file.begin() + at, run.begin(), run.end());
    return true;
}

bool Mutator::deleteRun(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.runs.empty())
        return false;
    const Run &run = layout.runs[below(static_cast<uint32_t>(layout.runs.size()))];
    size_t end = std::min<size_t>(file.size(), run.offset + run.bytes);
    file.erase(file.begin() + run.offset, file.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool Mutator::copyLine(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.lines.size() < 2)
        return false;
    uint32_t count = static_cast<uint32_t>(layout.lines.size());
    const Line &from = layout.lines[below(count)];
    const Line &to = layout.lines[below(count)];
    std::vector<uint8_t> bytes(file.begin() + from.offset, file.begin() + from.end);
    replace(file, to.offset, below(2) ? to.end : to.offset, bytes);
    return true;
}

bool Mutator::macBinary(std::vector<uint8_t> &file) {
    if (parseFile(file).macBinary && file.size() >= kMacBinaryBytes) {
        file.erase(file.begin(), file.begin() + kMacBinaryBytes);
        return true;
    }
    std::vector<uint8_t> header(kMacBinaryBytes, 0);
    if (below(4) == 0) {
        // Only byte 65 identifies the header; the rest is skipped unread.
        for (uint8_t &b : header)
            b = static_cast<uint8_t>(next());
    } else {
        static const char kName[] = "picture";
        header[1] = sizeof kName - 1;
        memcpy(&header[2], kName, sizeof kName - 1);
        header[2 + below(sizeof kName - 1)] = static_cast<uint8_t>('a' + below(26));
        memcpy(&header[65], "PNTGMPNT", 8);
        uint32_t length = static_cast<uint32_t>(file.size());
        for (int i = 0; i < 4; i++)
            header[83 + i] = static_cast<uint8_t>(length >> (24 - 8 * i)); // big-endian data fork length
    }
    header[kMacBinaryByte] = 'P';
    file.insert(file.begin(), header.begin(), header.end());
    return true;
}

bool Mutator::headerBytes(std::vector<uint8_t> &file) {
    if (file.size() <= kMacBinaryByte || below(3) != 0) {
        if (file.size() <= kMacBinaryByte)
            file.resize(kMacBinaryByte + 1, 0);
        file[kMacBinaryByte] = below(4) ? oneOf(*this, kByte65Values) : static_cast<uint8_t>(next());
        return true;
    }
    uint32_t skipped = std::min<uint32_t>(parseFile(file).dataStart, static_cast<uint32_t>(file.size()));
    for (uint32_t n = 1 + below(8); n > 0; n--) {
        uint32_t at = below(skipped);
        if (at != kMacBinaryByte)
            file[at] = static_cast<uint8_t>(next());
    }
    return true;
}

bool Mutator::cut(std::vector<uint8_t> &file) {
    if (file.empty())
        return false;
    Layout layout = parseFile(file);
    std::vector<uint32_t> points;
    switch (below(4)) {
    case 0: // at a line start, or just after its first count byte
        for (const Line &line : layout.lines) {
            points.push_back(line.offset);
            points.push_back(line.offset + 1);
        }
        break;
    case 1: // inside a run: after its count byte, inside a literal's data
        for (const Run &run : layout.runs) {
            points.push_back(run.offset + 1);
            if (run.literal && run.outLength > 1)
                points.push_back(run.offset + 1 + below(run.outLength));
        }
        break;
    case 2: // at a block edge, and a byte either side
        for (uint32_t edge = kBlockBytes; edge <= file.size(); edge += kBlockBytes) {
            points.push_back(edge - 1);
            points.push_back(edge);
            points.push_back(edge + 1);
        }
        break;
    default: // in the headers, or anywhere
        for (uint32_t p : {0u, 1u, 65u, 66u, 511u, 512u, 513u, 639u, 640u, 641u})
            points.push_back(p);
        points.push_back(below(static_cast<uint32_t>(file.size())));
        break;
    }
    points.erase(std::remove_if(points.begin(), points.end(), [&](uint32_t p) { return p >= file.size(); }),
                 points.end());
    if (points.empty())
        return false;
    file.resize(points[below(static_cast<uint32_t>(points.size()))]);
    return true;
}

bool Mutator::extend(std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    std::vector<uint8_t> more;
    auto addLine = [&]() {
        if (!layout.lines.empty() && below(2)) {
            const Line &line = layout.lines[below(static_cast<uint32_t>(layout.lines.size()))];
            more.insert(more.end(), file.begin() + line.offset, file.begin() + line.end);
        } else {
            for (int written = 0; written < kLineBytes;) {
                uint16_t length = static_cast<uint16_t>(1 + below(std::min(kLineBytes - written, 128)));
                std::vector<uint8_t> run = randomRun(length);
                more.insert(more.end(), run.begin(), run.end());
                written += length;
            }
        }
    };
    if (file.size() < layout.dataStart)
        more.resize(layout.dataStart - file.size(), 0);
    if (below(2)) {
        for (uint32_t n = 1 + below(4); n > 0; n--)
            addLine();
    } else {
        // Up to a block edge, or a byte either side of it: a file that ends
        // at a multiple of 4096 bytes is an edge of its own.
        size_t target = (file.size() / kBlockBytes + 1 + below(2)) * kBlockBytes + below(3);
        target--;
        while (file.size() + more.size() < target)
            addLine();
        more.resize(target - file.size());
    }
    file.insert(file.end(), more.begin(), more.end());
    return true;
}

uint32_t Mutator::interestingPosition(const std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    switch (below(5)) {
    case 0:
        if (!layout.lines.empty())
            return layout.lines[below(static_cast<uint32_t>(layout.lines.size()))].offset;
        break;
    case 1:
        if (!layout.runs.empty())
            return layout.runs[below(static_cast<uint32_t>(layout.runs.size()))].offset + below(2);
        break;
    case 2:
        return (1 + below(static_cast<uint32_t>(file.size() / kBlockBytes + 2))) * kBlockBytes + below(3) - 1;
    case 3:
        return static_cast<uint32_t>(file.size()) + below(3) - 1;
    default:
        break;
    }
    static const uint32_t kPositions[] = {0, 512, 640, 0x7FFFFFFFu, 0x80000000u, 0xFFFFF000u, 0xFFFFFFFFu};
    return below(4) ? oneOf(*this, kPositions) : static_cast<uint32_t>(next());
}

std::vector<uint8_t> Mutator::randomOp(const std::vector<uint8_t> &file, int code) {
    uint8_t op = static_cast<uint8_t>(code >= 0 ? code : below(kScriptOpCount));
    std::vector<uint8_t> bytes;
    // The harness takes the code modulo the count of operations.
    bytes.push_back(below(8) ? op : static_cast<uint8_t>(op + kScriptOpCount * below(256 / kScriptOpCount)));
    uint8_t arg = static_cast<uint8_t>(next());
    switch (op) {
    case kOpSetData: {
        bytes.push_back(static_cast<uint8_t>(arg & (kArgSeeks | kArgInPicture)));
        Layout layout = parseFile(file);
        uint32_t position;
        uint16_t linesLeft;
        if (below(3) == 0 && !layout.lines.empty()) {
            // A record a host could have made: a line's start and what remains.
            uint32_t n = below(static_cast<uint32_t>(layout.lines.size()));
            position = layout.lines[n].offset;
            linesLeft = static_cast<uint16_t>(pi::kPictureLines - n);
        } else {
            position = interestingPosition(file);
            linesLeft = below(3) ? oneOf(*this, kLinesLeft) : static_cast<uint16_t>(next());
        }
        putU32(bytes, position);
        putU16(bytes, linesLeft);
        putU16(bytes, below(2) ? 0 : static_cast<uint16_t>(next()));
        break;
    }
    case kOpSetUser:
        bytes.push_back(arg);
        putU64(bytes, below(4) ? next() : 0);
        putU64(bytes, below(4) ? next() : ~uint64_t{0});
        break;
    case kOpSetSoRtn:
        if (below(2)) {
            // A called routine, and what registeredOf() reads in bits 3 and 4.
            bytes.push_back(static_cast<uint8_t>(below(kCalledRoutines) | below(4) << 3));
        } else {
            bytes.push_back(static_cast<uint8_t>((kCalledRoutines + below(4)) | (arg & ~7)));
            putU16(bytes, static_cast<uint16_t>(below(4) ? oneOf(*this, kRoutineIds) : next()));
        }
        break;
    case kOpOpen:
        bytes.push_back(static_cast<uint8_t>(arg & (kArgTypeId | kArgOpenFails)));
        if (arg & kArgTypeId)
            putU16(bytes, oneOf(*this, kTypeIds));
        break;
    case kOpLocalUp:
        bytes.push_back(below(2) ? static_cast<uint8_t>(kArgLocalUpFails | (below(2) ? kArgSecondFails : 0))
                                 : arg);
        break;
    default:
        bytes.push_back(arg);
        break;
    }
    return bytes;
}

bool Mutator::insertOp(pi::Parts &parts) {
    std::vector<uint8_t> &script = parts.script;
    pi::Walk w = walk(script);
    // A script that ends inside a read or its head gets pausing answers
    // until appended bytes would be read as an operation.
    for (int i = 0; i < 64 && !w.endsAtOperation; i++) {
        script.push_back(kAnsPause);
        w = walk(script);
    }
    std::vector<size_t> ops = operationTokens(w);
    uint32_t choices = static_cast<uint32_t>(ops.size()) + (w.endsAtOperation ? 1 : 0);
    if (choices == 0)
        return false;
    uint32_t choice = below(choices);
    uint32_t at = choice < ops.size() ? w.tokens[ops[choice]].offset : static_cast<uint32_t>(script.size());
    const pi::State &state = choice < ops.size() ? w.tokens[ops[choice]].state : w.end;
    std::vector<uint8_t> op = randomOp(parts.file);
    std::vector<uint8_t> more = answersFor(*this, op[0], state);
    op.insert(op.end(), more.begin(), more.end());
    script.insert(script.begin() + at, op.begin(), op.end());
    return true;
}

bool Mutator::deleteOp(std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> ops = operationTokens(w);
    if (ops.empty())
        return false;
    size_t index = ops[below(static_cast<uint32_t>(ops.size()))];
    script.erase(script.begin() + w.tokens[index].offset,
                 script.begin() + operationExtent(w, index, script.size()));
    return true;
}

bool Mutator::copyOp(std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> ops = operationTokens(w);
    if (ops.empty())
        return false;
    size_t index = ops[below(static_cast<uint32_t>(ops.size()))];
    std::vector<uint8_t> op(script.begin() + w.tokens[index].offset,
                            script.begin() + operationExtent(w, index, script.size()));
    uint32_t at = w.tokens[ops[below(static_cast<uint32_t>(ops.size()))]].offset;
    script.insert(script.begin() + at, op.begin(), op.end());
    return true;
}

bool Mutator::operand(pi::Parts &parts) {
    std::vector<uint8_t> &script = parts.script;
    pi::Walk w = walk(script);
    std::vector<const pi::Token *> ops;
    for (const pi::Token &t : w.tokens)
        if (t.kind == pi::Token::Operation && t.offset + t.length <= script.size())
            ops.push_back(&t);
    if (ops.empty())
        return false;
    const pi::Token &t = *ops[below(static_cast<uint32_t>(ops.size()))];
    // A fresh operation of the same code, keeping the code byte as it was.
    std::vector<uint8_t> fresh = randomOp(parts.file, t.op);
    fresh[0] = script[t.offset];
    replace(script, t.offset, t.offset + t.length, fresh);
    return true;
}

bool Mutator::pause(std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> breaks;
    for (size_t i = 0; i < w.tokens.size(); i++) {
        const pi::Token &t = w.tokens[i];
        // A pause can move later only while a line is left after the next.
        if (t.kind == pi::Token::Answer && t.breakAtLine &&
            (!(script[t.offset] & kAnsPause) || t.state.linesLeft > 1))
            breaks.push_back(i);
    }
    if (breaks.empty())
        return false;
    size_t index = breaks[below(static_cast<uint32_t>(breaks.size()))];
    const pi::Token &t = w.tokens[index];
    uint32_t at = t.offset;
    if (script[at] & kAnsPause) {
        // Pause some lines later: the answers of the lines between come in.
        script[at] &= static_cast<uint8_t>(~kAnsPause);
        uint16_t lines = std::min<uint16_t>(oneOf(*this, kPauseAfter), t.state.linesLeft - 1);
        size_t perLine = answers(t.state, kScanLineRoutine) ? 2 : 1;
        std::vector<uint8_t> more(lines * perLine, 0);
        more.back() = kAnsPause;
        script.insert(script.begin() + at + 1, more.begin(), more.end());
    } else {
        // Pause here: the answers this read would have gone on to read go.
        script[at] |= kAnsPause;
        script.erase(script.begin() + at + 1, script.begin() + operationExtent(w, index, script.size()));
    }
    return true;
}

bool Mutator::action(std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<uint32_t> answers;
    for (const pi::Token &t : w.tokens)
        if (t.kind == pi::Token::Answer)
            answers.push_back(t.offset);
    if (answers.empty())
        return false;
    uint8_t &b = script[answers[below(static_cast<uint32_t>(answers.size()))]];
    b = static_cast<uint8_t>((b & kAnsPause) | (next() & 0x78) | below(8));
    return true;
}

bool Mutator::fileScript(std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    uint32_t headBytes = w.tokens.empty() ? 0 : w.tokens[0].length;
    uint8_t reads = static_cast<uint8_t>(below(2) ? below(4) : below(16));
    uint8_t head = reads;
    if (below(8) == 0)
        head |= kHeadLongRun;
    if (below(3) == 0)
        head |= kHeadSeekMask;
    if (below(4) == 0)
        head |= kHeadLaterSeeks;
    std::vector<uint8_t> bytes = {head};
    for (uint8_t i = 0; i < reads; i++) {
        bytes.push_back(static_cast<uint8_t>(below(ReadFault::kKinds)));
        // Below 0x100 the parameter picks one of the harness's interesting counts.
        putU16(bytes, static_cast<uint16_t>(below(4) ? below(kFaultCounts) : 0x100 + below(0xFF00)));
    }
    if (head & kHeadSeekMask)
        putU32(bytes, below(2) ? oneOf(*this, kIgnoredSeeks) : static_cast<uint32_t>(next()));
    replace(script, 0, std::min<size_t>(headBytes, script.size()), bytes);
    return true;
}

bool Mutator::bytes(std::vector<uint8_t> &part, size_t limit) {
    size_t size = part.size();
    limit = std::max(limit, size);
    if (limit == 0)
        return false;
    part.resize(limit);
    if (bytes_) {
        size = bytes_(part.data(), size, limit);
    } else {
        // A plain stand-in for libFuzzer's: flip, set, insert or erase a byte.
        size_t at = below(static_cast<uint32_t>(std::max<size_t>(size, 1)));
        switch (size == 0 ? 2 : below(4)) {
        case 0:
            part[at] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1:
            part[at] = static_cast<uint8_t>(next());
            break;
        case 2:
            if (size < limit) {
                part.insert(part.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(next()));
                size++;
            }
            break;
        default:
            part.erase(part.begin() + static_cast<std::ptrdiff_t>(at));
            size--;
            break;
        }
    }
    part.resize(std::min(size, limit));
    return true;
}

bool Mutator::apply(Kind kind, pi::Parts &parts) {
    pi::Parts before = parts;
    size_t room = maxSize_ > 2 ? maxSize_ - 2 : 0;
    bool done = false;
    switch (kind) {
    case Kind::RunEnd:
        done = runEnd(parts.file);
        break;
    case Kind::CountByte:
        done = countByte(parts.file);
        break;
    case Kind::InsertRun:
        done = insertRun(parts.file);
        break;
    case Kind::DeleteRun:
        done = deleteRun(parts.file);
        break;
    case Kind::CopyLine:
        done = copyLine(parts.file);
        break;
    case Kind::MacBinary:
        done = macBinary(parts.file);
        break;
    case Kind::HeaderBytes:
        done = headerBytes(parts.file);
        break;
    case Kind::Cut:
        done = cut(parts.file);
        break;
    case Kind::Extend:
        done = extend(parts.file);
        break;
    case Kind::InsertOp:
        done = insertOp(parts);
        break;
    case Kind::DeleteOp:
        done = deleteOp(parts.script);
        break;
    case Kind::CopyOp:
        done = copyOp(parts.script);
        break;
    case Kind::Operand:
        done = operand(parts);
        break;
    case Kind::Pause:
        done = pause(parts.script);
        break;
    case Kind::Action:
        done = action(parts.script);
        break;
    case Kind::FileScript:
        done = fileScript(parts.script);
        break;
    case Kind::BytesWhole: {
        std::vector<uint8_t> whole = pi::join(parts, SIZE_MAX);
        done = bytes(whole, maxSize_);
        if (done)
            parts = pi::split(whole.data(), whole.size());
        break;
    }
    case Kind::BytesFile:
        done = bytes(parts.file, room > parts.script.size() ? room - parts.script.size() : 0);
        break;
    case Kind::BytesScript:
        done = bytes(parts.script, std::min<size_t>(kMaxScriptBytes,
                                                    room > parts.file.size() ? room - parts.file.size() : 0));
        break;
    case Kind::kCount:
        break;
    }
    if (!done)
        parts = before;
    return done;
}

Kind Mutator::pick(bool file, bool script) {
    // About a fifth plain byte mutation; the rest split between the file
    // and the script.
    static const Kind kFileKinds[] = {Kind::RunEnd,    Kind::RunEnd,   Kind::CountByte, Kind::InsertRun,
                                      Kind::DeleteRun, Kind::CopyLine, Kind::MacBinary, Kind::HeaderBytes,
                                      Kind::Cut,       Kind::Cut,      Kind::Extend,    Kind::BytesFile};
    static const Kind kScriptKinds[] = {Kind::InsertOp, Kind::InsertOp,   Kind::DeleteOp,   Kind::CopyOp,
                                        Kind::Operand,  Kind::Operand,    Kind::Pause,      Kind::Pause,
                                        Kind::Action,   Kind::FileScript, Kind::BytesScript};
    if (file && script) {
        uint32_t roll = below(10);
        if (roll < 1)
            return Kind::BytesWhole;
        file = roll < 6;
        script = !file;
    }
    return file ? oneOf(*this, kFileKinds) : oneOf(*this, kScriptKinds);
}

void Mutator::mutateFile(pi::Parts &parts) {
    for (int attempt = 0; attempt < 8; attempt++)
        if (apply(pick(true, false), parts))
            return;
}

void Mutator::mutateScript(pi::Parts &parts) {
    for (int attempt = 0; attempt < 8; attempt++)
        if (apply(pick(false, true), parts))
            return;
}

size_t Mutator::mutate(uint8_t *data, size_t size, size_t maxSize) {
    maxSize_ = maxSize;
    for (int attempt = 0; attempt < 8; attempt++) {
        pi::Parts parts = pi::split(data, size);
        if (!apply(pick(true, true), parts))
            continue;
        std::vector<uint8_t> out = fitted(parts, maxSize);
        if (out.empty())
            continue;
        memcpy(data, out.data(), out.size());
        return out.size();
    }
    pi::Parts whole;
    whole.file.assign(data, data + size);
    bytes(whole.file, maxSize);
    memcpy(data, whole.file.data(), whole.file.size());
    return whole.file.size();
}

size_t Mutator::crossOver(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize, uint8_t *out,
                          size_t maxOut) {
    pi::Parts first = pi::split(a, aSize), second = pi::split(b, bSize);
    if (below(2))
        std::swap(first, second);
    pi::Parts child;
    switch (below(3)) {
    case 0: // one's picture with the other's host
        child.file = first.file;
        child.script = second.script;
        break;
    case 1: { // one's lines up to a line, the other's from one on
        Layout la = parseFile(first.file), lb = parseFile(second.file);
        if (la.lines.empty() || lb.lines.empty())
            return 0;
        uint32_t from = la.lines[below(static_cast<uint32_t>(la.lines.size()))].offset;
        uint32_t to = lb.lines[below(static_cast<uint32_t>(lb.lines.size()))].offset;
        child.file.assign(first.file.begin(), first.file.begin() + from);
        child.file.insert(child.file.end(), second.file.begin() + to, second.file.end());
        child.script = first.script;
        break;
    }
    default: { // one's operations up to an operation, the other's from one on
        std::vector<uint32_t> oa = operationOffsets(walk(first.script));
        std::vector<uint32_t> ob = operationOffsets(walk(second.script));
        if (oa.empty() || ob.empty())
            return 0;
        uint32_t from = oa[below(static_cast<uint32_t>(oa.size()))];
        uint32_t to = ob[below(static_cast<uint32_t>(ob.size()))];
        child.file = first.file;
        child.script.assign(first.script.begin(), first.script.begin() + from);
        child.script.insert(child.script.end(), second.script.begin() + to, second.script.end());
        break;
    }
    }
    std::vector<uint8_t> joined = fitted(child, maxOut);
    if (joined.empty())
        return 0;
    memcpy(out, joined.data(), joined.size());
    return joined.size();
}

} // namespace protocol_mutator
