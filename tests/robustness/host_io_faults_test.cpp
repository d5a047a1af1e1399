// SPDX-License-Identifier: MIT
// A host file that fails, ignores seeks or misreports its counts. Whatever
// it does, the module delivers the picture up to where the host's data end,
// then lines of 0xFF, with the whole protocol of breaks, and never reads
// past its buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "packbits.h"
#include "recording_host.h"
#include "test_bytes.h"

namespace {

constexpr uint32_t kBlock = 4096;

// Each line is packed literally as 63, 64 bytes, 7, 8 bytes: 74 bytes from
// offset 512 on. A byte of the picture arrives when its file offset lies
// below `dataEnd`; from the first missing byte on the line and every later
// one are 0xFF.
Line expectedLine(const Bytes &raster, size_t y, uint64_t dataEnd) {
    Line line;
    bool ended = false;
    for (size_t i = 0; i < 72; i++) {
        uint64_t offset = 512 + 74 * y + (i < 64 ? 1 + i : 66 + (i - 64));
        uint64_t countOffset = 512 + 74 * y + (i < 64 ? 0 : 65);
        ended = ended || countOffset >= dataEnd || offset >= dataEnd;
        line[i] = ended ? 0xFF : raster[y * 72 + i];
    }
    return line;
}

void expectPicture(const RecordingHost &host, const Bytes &raster, uint64_t dataEnd, size_t firstLine = 0) {
    ASSERT_EQ(host.lines.size(), MACPAINT_HEIGHT - firstLine);
    for (size_t y = firstLine; y < MACPAINT_HEIGHT; y++) {
        bool later = y > 0 && 512 + 74 * y > dataEnd; // a line after the one in which the data end
        Line want = later ? Line{} : expectedLine(raster, y, dataEnd);
        if (later)
            want.fill(0xFF);
        ASSERT_EQ(host.lines[y - firstLine], want) << "line " << y << ", data ending at " << dataEnd;
    }
    EXPECT_EQ(host.breaksWith(BREAK_LINE), MACPAINT_HEIGHT - firstLine - 1);
    EXPECT_EQ(host.breaksWith(BREAK_END), 1u);
}

struct Restored {
    ResumeRecord saved;
    size_t readsBeforeRestore;
};

// Opens and decodes the whole section, recording the position inside the
// break after line 100; then restores it and reads the rest of the section
// afresh into host.lines.
Restored decodeThenRestoreAfterLine100(RecordingHost &host) {
    ResumeRecord saved{};
    host.onBreak = [&saved](RecordingHost &h, uint32_t) -> uint16_t {
        if (h.lines.size() == 100)
            saved = h.tell();
        return 0;
    };
    EXPECT_TRUE(host.setUp());
    EXPECT_EQ(host.open(), STATUS_OK);
    host.decodeAll();
    host.lines.clear();
    host.calls.clear();
    host.onBreak = nullptr;
    size_t readsBefore = host.file.reads();
    host.restore(saved);
    host.read();
    return Restored{saved, readsBefore};
}

TEST(HostIoFaults, AReadThatFailsAtEveryReadInTurn) {
    const Bytes raster = steppedRaster(7);
    const Bytes file = macPaintFile(packRaster(raster));
    const size_t honestReads = file.size() / kBlock + 1;
    for (size_t failing = 0; failing < honestReads; failing++) {
        SCOPED_TRACE(testing::Message() << "read " << failing << " delivers nothing");
        RecordingHost host(file);
        // A failed read places nothing and moves nothing.
        host.file.answerRead = failRead(failing);
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        host.decodeAll();
        expectPicture(host, raster, failing * kBlock);
        EXPECT_EQ(host.file.reads(), failing + 1) << "a read after the one that delivered nothing";
    }
}

// The host file may have delivered nothing once and deliver again later: a
// position recorded before the failure resumes exactly.
TEST(HostIoFaults, ARestoreAfterAFailedReadResumesExactly) {
    const Bytes raster = steppedRaster(7);
    RecordingHost host(macPaintFile(packRaster(raster)));
    host.file.answerRead = failRead(3);
    ResumeRecord saved = decodeThenRestoreAfterLine100(host).saved;
    ASSERT_EQ(saved.linesLeft, MACPAINT_HEIGHT - 100);
    expectPicture(host, raster, UINT64_MAX, 100);
}

TEST(HostIoFaults, IgnoredSeeks) {
    const Bytes raster = steppedRaster(7);
    // A restore inside the buffered block needs no seek of the host's: a
    // picture of a few hundred bytes resumes exactly.
    {
        Bytes packed;
        for (int y = 0; y < MACPAINT_HEIGHT; y++)
            packed = packed + repeat(72, static_cast<uint8_t>(y));
        RecordingHost host(macPaintFile(packed));
        host.file.ignoresSeek = [](size_t) { return true; };
        decodeThenRestoreAfterLine100(host);
        ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT - 100});
        for (size_t i = 0; i < host.lines.size(); i++) {
            Line want;
            want.fill(static_cast<uint8_t>(100 + i));
            EXPECT_EQ(host.lines[i], want) << "line " << 100 + i;
        }
    }
    // A restore outside it reads from wherever the host left its file, here
    // the end: the rest of the section is 0xFF, with all its breaks.
    {
        RecordingHost host(macPaintFile(packRaster(raster)));
        host.file.ignoresSeek = [](size_t) { return true; };
        size_t readsBefore = decodeThenRestoreAfterLine100(host).readsBeforeRestore;
        EXPECT_EQ(host.file.reads(), readsBefore + 1);
        expectPicture(host, raster, 0, 100);
    }
}

// The host reports `count` for one read while it places the honest bytes.
// A count below 4096 ends the data there; above 4096 it is taken as 4096,
// so the picture arrives whole and nothing past the buffer is used.
TEST(HostIoFaults, DeliveredCounts) {
    const Bytes raster = steppedRaster(7);
    const Bytes file = macPaintFile(packRaster(raster));
    const size_t honestReads = file.size() / kBlock + 1;
    const uint32_t counts[] = {0, 1, 4095, 4096, 4097, 65535, 65536 + 100};
    for (size_t misreported : {size_t{0}, size_t{2}}) {
        for (uint32_t count : counts) {
            SCOPED_TRACE(testing::Message() << "read " << misreported << " reports " << count);
            RecordingHost host(file);
            host.file.answerRead = misreportRead(misreported, count);
            ASSERT_TRUE(host.setUp());
            ASSERT_EQ(host.open(), STATUS_OK);
            host.decodeAll();
            uint64_t dataEnd = count < kBlock ? misreported * kBlock + count : UINT64_MAX;
            expectPicture(host, raster, dataEnd);
            EXPECT_EQ(host.file.reads(), count < kBlock ? misreported + 1 : honestReads);
        }
    }
}

} // namespace
