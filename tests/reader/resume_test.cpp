// SPDX-License-Identifier: MIT
// The resume protocol as a property: a position recorded at any line
// boundary and restored later, into the same proc block or another one
// prepared for the same file, replays exactly what an uninterrupted decode
// delivered from there on.
#include <gtest/gtest.h>

#include "fixture_files.h"
#include "test_bytes.h"

namespace {

struct Picture {
    std::string name;
    Bytes file;
};

// Lines packed with 128-byte literals and 0x80 repeats that pass the line
// end, so that lines start at odd offsets and block edges fall inside runs.
Bytes spillingRuns() {
    Bytes raster = randomRaster(21);
    Bytes packed;
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        const uint8_t *line = &raster[y * MACPAINT_LINE_BYTES];
        if (y % 3 == 0)
            packed = packed + literal(Bytes(line, line + 72) + rising(56, static_cast<uint8_t>(y)));
        else if (y % 3 == 1)
            packed = packed + repeatRaw(0x80, line[0]);
        else
            packed = packed + literal(Bytes(line, line + 70)) + literal(rising(5, line[70]));
    }
    return macPaintFile(packed);
}

Bytes cutAt(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

std::vector<Picture> pictures() {
    std::vector<Picture> out;
    for (const std::string &name : fixtureNames()) {
        Picture p{name, {}};
        if (readFile(fixtureDir() + "/" + name + ".mac", p.file))
            out.push_back(p);
    }
    out.push_back({"spilling runs", spillingRuns()});
    // Cut at a multiple of 4096: the last read delivers nothing, and a
    // position restored after it must still replay the picture.
    for (const Picture &p : std::vector<Picture>(out)) {
        if (p.file.size() > 4096 + 512)
            out.push_back(
                {p.name + " cut at a block edge", cutAt(p.file, (p.file.size() - 1) / 4096 * 4096)});
    }
    return out;
}

// Decodes from wherever the host stands to the end break.
std::vector<Line> decodeRest(RecordingHost &host) {
    host.lines.clear();
    host.calls.clear();
    host.onBreak = nullptr;
    host.read();
    return host.lines;
}

void expectSameTail(const std::vector<Line> &want, size_t from, const std::vector<Line> &have) {
    ASSERT_EQ(have.size(), want.size() - from);
    for (size_t y = 0; y < have.size(); y++)
        if (want[from + y] != have[y]) {
            ASSERT_EQ(hex(want[from + y]), hex(have[y])) << "line " << from + y;
        }
}

TEST(Resume, EveryLineBoundaryReplaysTheRestOfTheSection) {
    std::vector<Picture> all = pictures();
    ASSERT_GE(all.size(), 4u) << "no pictures in " << fixtureDir();
    for (const Picture &picture : all) {
        SCOPED_TRACE(picture.name);
        RecordingHost straight(picture.file);
        ASSERT_TRUE(straight.setUp());
        ASSERT_EQ(straight.open(), STATUS_OK);
        straight.decodeAll();
        const std::vector<Line> want = straight.lines;
        ASSERT_EQ(want.size(), size_t{MACPAINT_HEIGHT});

        // Record inside every break, pausing after each line; between the
        // calls the record must be the same.
        RecordingHost host(picture.file);
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        host.section();
        std::vector<ResumeRecord> records{host.tell()};
        host.onBreak = [&records](RecordingHost &h, uint32_t) -> uint16_t {
            records.push_back(h.tell());
            return 1;
        };
        for (int call = 0; call < MACPAINT_HEIGHT && !host.sawEnd(); call++) {
            host.read();
            ResumeRecord between = host.tell();
            ASSERT_EQ(between.savedPos, records.back().savedPos);
            ASSERT_EQ(between.linesLeft, records.back().linesLeft);
        }
        ASSERT_EQ(records.size(), size_t{MACPAINT_HEIGHT} + 1);
        expectSameTail(want, 0, host.lines);
        EXPECT_EQ(records.back().linesLeft, 0) << "a record after the last line";

        for (size_t k = 0; k <= MACPAINT_HEIGHT; k++) {
            SCOPED_TRACE(testing::Message() << "recorded after line " << k);
            ASSERT_EQ(records[k].linesLeft, MACPAINT_HEIGHT - k);
            // Into the same block, whose section is complete.
            host.restore(records[k]);
            std::vector<Line> again = decodeRest(host);
            expectSameTail(want, k, again);
            ASSERT_EQ(host.breaksWith(BREAK_END), k < MACPAINT_HEIGHT ? 1u : 0u);

            // Into another block that open and section have prepared.
            RecordingHost other(picture.file);
            ASSERT_TRUE(other.setUp());
            ASSERT_EQ(other.open(), STATUS_OK);
            other.section();
            other.restore(records[k]);
            expectSameTail(want, k, decodeRest(other));
        }
    }
}

} // namespace
