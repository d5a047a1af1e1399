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

// The read loop the documents give a host: VwStreamRead until BREAK_END has
// come, or until a call delivers no line. A restored record with no lines
// left (one taken after the end) brings no BREAK_END, so the second rule is
// the one that ends the loop then. The cap only keeps a broken loop from
// hanging the test; the loop must end well before it. Yields the calls made.
int documentedReadLoop(RecordingHost &host) {
    const int cap = 2 * MACPAINT_HEIGHT + 2;
    int calls = 0;
    for (;;) {
        size_t before = host.lines.size();
        host.read();
        calls++;
        if (host.sawEnd() || host.lines.size() == before)
            return calls;
        if (calls == cap)
            return cap + 1;
    }
}

// Every record a host can restore, one taken after each of lines 0 (before
// the first read) to 720 (after the end), restored in each way a host may:
// into a fresh block, into the same block after its section ended, and from
// inside the break routine. The loop ends each time, with the lines that
// follow the record and one BREAK_END when the record had lines left.
TEST(Resume, TheDocumentedReadLoopEndsOnEveryRestorableRecord) {
    Bytes file;
    ASSERT_TRUE(readFile(fixtureDir() + "/text.mac", file));
    RecordingHost straight(file);
    ASSERT_TRUE(straight.setUp());
    ASSERT_EQ(straight.open(), STATUS_OK);
    straight.section();
    std::vector<ResumeRecord> records{straight.tell()};
    straight.onBreak = [&records](RecordingHost &h, uint32_t) -> uint16_t {
        records.push_back(h.tell());
        return 0;
    };
    straight.read();
    const std::vector<Line> want = straight.lines;
    ASSERT_EQ(want.size(), size_t{MACPAINT_HEIGHT});
    ASSERT_EQ(records.size(), size_t{MACPAINT_HEIGHT} + 1);
    ASSERT_EQ(records.back().linesLeft, 0);

    for (size_t k = 0; k <= MACPAINT_HEIGHT; k++) {
        SCOPED_TRACE(testing::Message() << "the record after line " << k);
        const size_t left = MACPAINT_HEIGHT - k;
        const size_t ends = left > 0 ? 1 : 0;

        // A fresh block, pausing after every line: a call per line left, or
        // one call that delivers nothing.
        RecordingHost fresh(file);
        ASSERT_TRUE(fresh.setUp());
        ASSERT_EQ(fresh.open(), STATUS_OK);
        fresh.section();
        fresh.restore(records[k]);
        fresh.onBreak = [](RecordingHost &, uint32_t) -> uint16_t { return 1; };
        EXPECT_EQ(documentedReadLoop(fresh), static_cast<int>(left > 0 ? left : 1));
        expectSameTail(want, k, fresh.lines);
        EXPECT_EQ(fresh.breaksWith(BREAK_END), ends);

        // The same block as the straight decode, its section complete.
        straight.lines.clear();
        straight.calls.clear();
        straight.onBreak = nullptr;
        straight.restore(records[k]);
        EXPECT_LE(documentedReadLoop(straight), 2);
        expectSameTail(want, k, straight.lines);
        EXPECT_EQ(straight.breaksWith(BREAK_END), ends);

        // Inside the break routine after line 1, answering 0: the read goes
        // on from the record, or returns when it has no lines left.
        RecordingHost inside(file);
        ASSERT_TRUE(inside.setUp());
        ASSERT_EQ(inside.open(), STATUS_OK);
        inside.section();
        bool restored = false;
        inside.onBreak = [&](RecordingHost &h, uint32_t code) -> uint16_t {
            if (code == BREAK_LINE && !restored) {
                restored = true;
                h.restore(records[k]);
            }
            return 0;
        };
        EXPECT_LE(documentedReadLoop(inside), 2);
        ASSERT_FALSE(inside.lines.empty());
        EXPECT_EQ(inside.lines[0], want[0]);
        inside.lines.erase(inside.lines.begin());
        expectSameTail(want, k, inside.lines);
        EXPECT_EQ(inside.breaksWith(BREAK_END), ends);
    }
}

} // namespace
