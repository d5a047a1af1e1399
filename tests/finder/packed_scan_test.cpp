// SPDX-License-Identifier: MIT
// The finder's walk over the runs (finder/packed_scan.h) held to the
// reference reader, which shares no code with it: where each line ends,
// which lines a run crosses, where the data run out, on made files and
// random ones, whole and cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fake_host_file.h"
#include "finder_cases.h"
#include "packed_scan.h"
#include "reference_reader.h"

namespace {

// What the reference makes of the lines: as scanPerLine counts them.
struct ReferenceLines {
    uint64_t end = 0;
    uint32_t cutLine = 0;
    std::vector<uint32_t> crossing; // lines from 1
};

ReferenceLines referenceLines(const Bytes &file) {
    FakeHostFile host(file);
    ReferenceReader reader(host);
    reader.open();
    ReferenceLines lines;
    uint8_t line[72];
    for (uint32_t n = 1; n <= 720; n++) {
        int made = reader.decodeLine(line);
        // A line that fetched past the data is where they ran out.
        if (reader.position() > file.size()) {
            lines.cutLine = n;
            break;
        }
        if (made > 72)
            lines.crossing.push_back(n);
    }
    lines.end = reader.position();
    return lines;
}

void expectSameLines(const Bytes &file, const std::string &what) {
    SCOPED_TRACE(what + ", " + std::to_string(file.size()) + " bytes");
    uint64_t start = file.size() > mpf::kTypeAt && file[mpf::kTypeAt] == 'P' ? 640 : 512;
    mpf::LineScan scan = mpf::scanPerLine(file.data(), file.size(), start);
    ReferenceLines want = referenceLines(file);
    ASSERT_EQ(scan.cutLine, want.cutLine);
    if (want.cutLine == 0) {
        EXPECT_EQ(scan.end, want.end);
        EXPECT_EQ(scan.linesCrossing, want.crossing.size());
    } else {
        EXPECT_EQ(scan.end, std::max<uint64_t>(file.size(), start));
        // Lines before the cut are counted; the cut line is not.
        EXPECT_EQ(scan.linesCrossing, want.crossing.size());
    }
    for (uint32_t i = 0; i < std::min<size_t>(want.crossing.size(), mpf::kCrossingLinesKept); i++)
        EXPECT_EQ(scan.firstCrossing[i], want.crossing[i]);
}

// Runs of random counts, edge counts half the time: runs that end at,
// before and past byte 72, 0x80 among them.
Bytes randomRuns(size_t runs, uint32_t seed) {
    static const uint8_t kEdges[] = {0x00, 0x01, 0x46, 0x47, 0x48, 0x7F, 0x80, 0x81, 0xB8, 0xB9, 0xBA, 0xFF};
    std::mt19937 random(seed);
    Bytes out;
    for (size_t i = 0; i < runs; i++) {
        uint8_t count = random() % 2 ? kEdges[random() % sizeof kEdges] : static_cast<uint8_t>(random());
        out.push_back(count);
        for (uint32_t n = count < 0x80 ? count + 1u : 1u; n > 0; n--)
            out.push_back(static_cast<uint8_t>(random()));
    }
    return out;
}

Bytes join(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PackedScan, LinesEndWhereTheReferenceEndsThem) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        Bytes raster = madePicture(seed);
        Bytes perLine = join(paintHeader(), packPerLine(raster));
        Bytes oneStream = join(paintHeader(), packOneStream(raster));
        expectSameLines(perLine, "per line, seed " + std::to_string(seed));
        expectSameLines(oneStream, "one stream, seed " + std::to_string(seed));
        expectSameLines(macBinaryOf(perLine, 2, "PNTG"), "MacBinary, seed " + std::to_string(seed));
        expectSameLines(join(perLine, randomBytes(300, seed)),
                        "trailing bytes, seed " + std::to_string(seed));
    }
    expectSameLines({}, "empty");
    expectSameLines(paintHeader(), "header only");
}

TEST(PackedScan, RandomRunsEndAndCrossAsTheReferenceSays) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Bytes file = join(paintHeader(), randomRuns(9000, seed));
        expectSameLines(file, "random runs, seed " + std::to_string(seed));
        expectSameLines(join(paintHeader(), randomBytes(60000, seed)),
                        "random bytes, seed " + std::to_string(seed));
    }
}

// Every cut of a file, at every line start and inside runs: the line where
// the bytes end, and the crossings before it.
TEST(PackedScan, CutFilesEndInTheLineTheReferenceRunsOutIn) {
    std::mt19937 random(7);
    Bytes perLine = join(paintHeader(), packPerLine(madePicture(3)));
    Bytes runs = join(paintHeader(), randomRuns(9000, 3));
    for (const Bytes *whole : {&perLine, &runs}) {
        for (int i = 0; i < 150; i++) {
            size_t cut = random() % (whole->size() + 1);
            expectSameLines(Bytes(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(cut)),
                            "cut at " + std::to_string(cut));
        }
    }
}

} // namespace
