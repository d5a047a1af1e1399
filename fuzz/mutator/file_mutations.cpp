// SPDX-License-Identifier: MIT
// The mutations of the file: its packed runs and lines, its headers, where
// it ends; and the view of its lines they work on.
#include <algorithm>
#include <cstring>

#include "mutations.h"
#include "packed_scan.h"

namespace protocol_mutator {

namespace {

// Count bytes at the edges of the run rules: the shortest and longest of
// each kind, 0x80, and runs of 71, 72 and 73 bytes.
constexpr uint8_t kEdgeCounts[] = {0x00, 0x01, 0x46, 0x47, 0x48, 0x7E, 0x7F, 0x80,
                                   0x81, 0x82, 0xB8, 0xB9, 0xBA, 0xFE, 0xFF};
constexpr uint8_t kByte65Values[] = {'P', 'O', 'Q', 'p', 0x00, 0xD0, 0xFF};

std::vector<uint8_t> randomRun(Mutator &m, uint16_t outLength) {
    bool literal = outLength == 1 || (outLength <= kLongestLiteral && m.below(2));
    std::vector<uint8_t> run;
    if (literal) {
        run.push_back(static_cast<uint8_t>(outLength - 1));
        for (uint16_t i = 0; i < outLength; i++)
            run.push_back(static_cast<uint8_t>(m.next()));
    } else {
        run.push_back(static_cast<uint8_t>(outLength == kLongestRepeat ? 0x80 : 257 - outLength));
        run.push_back(static_cast<uint8_t>(m.next()));
    }
    return run;
}

// Resizes one run of `line` and makes the rest of the line fit; false when
// that would change nothing.
bool resizeRun(Mutator &m, std::vector<uint8_t> &file, const Layout &layout, const Line &line) {
    uint32_t index = m.below(2) ? line.runCount - 1 : m.below(line.runCount);
    const Run &run = layout.runs[line.firstRun + index];
    int start = run.outStart;
    int end;
    switch (m.below(5)) {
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
        end = start + 1 + static_cast<int>(m.below(kLongestRepeat));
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
            resized.push_back(m.below(2) ? fill : static_cast<uint8_t>(m.next()));
    } else {
        resized.push_back(static_cast<uint8_t>(length == kLongestRepeat ? 0x80 : 257 - length));
        resized.push_back(file[run.offset + 1]);
    }
    // The rest of the line gives way, so that the next line starts where it
    // did; a run that now ends short of byte 72 gets one that finishes the
    // line, at or a little past its end.
    if (end < kLineBytes) {
        std::vector<uint8_t> filler = randomRun(m, static_cast<uint16_t>(kLineBytes + m.below(3) - end));
        resized.insert(resized.end(), filler.begin(), filler.end());
    }
    if (std::equal(resized.begin(), resized.end(), file.begin() + run.offset, file.begin() + line.end))
        return false;
    replace(file, run.offset, line.end, resized);
    return true;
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

bool runEnd(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    std::vector<uint32_t> whole;
    for (uint32_t i = 0; i < layout.lines.size(); i++)
        if (layout.lines[i].complete)
            whole.push_back(i);
    if (whole.empty())
        return false;
    for (int attempt = 0; attempt < 8; attempt++) {
        const Line &line = layout.lines[oneOf(m, whole)];
        if (resizeRun(m, file, layout, line))
            return true;
    }
    return false;
}

bool countByte(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.runs.empty())
        return false;
    const Run &run = oneOf(m, layout.runs);
    file[run.offset] = oneOf(m, kEdgeCounts);
    return true;
}

bool insertRun(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.lines.empty())
        return false;
    const Line &line = oneOf(m, layout.lines);
    uint32_t at = line.end;
    uint32_t index = m.below(line.runCount + 1);
    if (index < line.runCount)
        at = layout.runs[line.firstRun + index].offset;
    uint16_t length = static_cast<uint16_t>(m.below(4) ? 1 + m.below(8) : 1 + m.below(kLongestRepeat));
    std::vector<uint8_t> run = randomRun(m, length);
    file.insert(file.begin() + at, run.begin(), run.end());
    return true;
}

bool deleteRun(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.runs.empty())
        return false;
    const Run &run = oneOf(m, layout.runs);
    size_t end = std::min<size_t>(file.size(), run.offset + run.bytes);
    file.erase(file.begin() + run.offset, file.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool copyLine(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    if (layout.lines.size() < 2)
        return false;
    uint32_t count = static_cast<uint32_t>(layout.lines.size());
    const Line &from = layout.lines[m.below(count)];
    const Line &to = layout.lines[m.below(count)];
    std::vector<uint8_t> bytes(file.begin() + from.offset, file.begin() + from.end);
    replace(file, to.offset, m.below(2) ? to.end : to.offset, bytes);
    return true;
}

bool macBinary(Mutator &m, std::vector<uint8_t> &file) {
    if (parseFile(file).macBinary && file.size() >= kMacBinaryBytes) {
        file.erase(file.begin(), file.begin() + kMacBinaryBytes);
        return true;
    }
    std::vector<uint8_t> header(kMacBinaryBytes, 0);
    if (m.below(4) == 0) {
        // Only byte 65 identifies the header; the rest is skipped unread.
        for (uint8_t &b : header)
            b = static_cast<uint8_t>(m.next());
    } else {
        static const char kName[] = "picture";
        header[1] = sizeof kName - 1;
        memcpy(&header[2], kName, sizeof kName - 1);
        header[2 + m.below(sizeof kName - 1)] = static_cast<uint8_t>('a' + m.below(26));
        memcpy(&header[65], "PNTGMPNT", 8);
        uint32_t length = static_cast<uint32_t>(file.size());
        for (int i = 0; i < 4; i++)
            header[83 + i] = static_cast<uint8_t>(length >> (24 - 8 * i)); // big-endian data fork length
    }
    header[kMacBinaryByte] = 'P';
    file.insert(file.begin(), header.begin(), header.end());
    return true;
}

bool headerBytes(Mutator &m, std::vector<uint8_t> &file) {
    if (file.size() <= kMacBinaryByte || m.below(3) != 0) {
        if (file.size() <= kMacBinaryByte)
            file.resize(kMacBinaryByte + 1, 0);
        file[kMacBinaryByte] = m.below(4) ? oneOf(m, kByte65Values) : static_cast<uint8_t>(m.next());
        return true;
    }
    uint32_t skipped = std::min<uint32_t>(parseFile(file).dataStart, static_cast<uint32_t>(file.size()));
    for (uint32_t n = 1 + m.below(8); n > 0; n--) {
        uint32_t at = m.below(skipped);
        if (at != kMacBinaryByte)
            file[at] = static_cast<uint8_t>(m.next());
    }
    return true;
}

bool cut(Mutator &m, std::vector<uint8_t> &file) {
    if (file.empty())
        return false;
    Layout layout = parseFile(file);
    std::vector<uint32_t> points;
    switch (m.below(4)) {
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
                points.push_back(run.offset + 1 + m.below(run.outLength));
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
        points.push_back(m.below(static_cast<uint32_t>(file.size())));
        break;
    }
    points.erase(std::remove_if(points.begin(), points.end(), [&](uint32_t p) { return p >= file.size(); }),
                 points.end());
    if (points.empty())
        return false;
    file.resize(oneOf(m, points));
    return true;
}

bool extend(Mutator &m, std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    std::vector<uint8_t> more;
    auto addLine = [&]() {
        if (!layout.lines.empty() && m.below(2)) {
            const Line &line = oneOf(m, layout.lines);
            more.insert(more.end(), file.begin() + line.offset, file.begin() + line.end);
        } else {
            for (int written = 0; written < kLineBytes;) {
                uint16_t length = static_cast<uint16_t>(1 + m.below(std::min(kLineBytes - written, 128)));
                std::vector<uint8_t> run = randomRun(m, length);
                more.insert(more.end(), run.begin(), run.end());
                written += length;
            }
        }
    };
    if (file.size() < layout.dataStart)
        more.resize(layout.dataStart - file.size(), 0);
    if (m.below(2)) {
        for (uint32_t n = 1 + m.below(4); n > 0; n--)
            addLine();
    } else {
        // Up to a block edge, or a byte either side of it: a file that ends
        // at a multiple of 4096 bytes is an edge of its own.
        size_t target = (file.size() / kBlockBytes + 1 + m.below(2)) * kBlockBytes + m.below(3);
        target--;
        while (file.size() + more.size() < target)
            addLine();
        more.resize(target - file.size());
    }
    file.insert(file.end(), more.begin(), more.end());
    return true;
}

uint32_t interestingPosition(Mutator &m, const std::vector<uint8_t> &file) {
    Layout layout = parseFile(file);
    switch (m.below(5)) {
    case 0:
        if (!layout.lines.empty())
            return oneOf(m, layout.lines).offset;
        break;
    case 1:
        if (!layout.runs.empty())
            return oneOf(m, layout.runs).offset + m.below(2);
        break;
    case 2:
        return (1 + m.below(static_cast<uint32_t>(file.size() / kBlockBytes + 2))) * kBlockBytes +
               m.below(3) - 1;
    case 3:
        return static_cast<uint32_t>(file.size()) + m.below(3) - 1;
    default:
        break;
    }
    static const uint32_t kPositions[] = {0, 512, 640, 0x7FFFFFFFu, 0x80000000u, 0xFFFFF000u, 0xFFFFFFFFu};
    return m.below(4) ? oneOf(m, kPositions) : static_cast<uint32_t>(m.next());
}

} // namespace protocol_mutator
