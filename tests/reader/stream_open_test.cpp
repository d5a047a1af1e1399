// SPDX-License-Identifier: MIT
// Opening and closing a document: the type check, the reset, the block
// buffer, the host's filter info, the header skip, and the release.
#include <gtest/gtest.h>

#include <cstring>

#include "heap_seam.h"
#include "test_bytes.h"

namespace {

Bytes plainFile(const Bytes &raster) {
    return macPaintFile(packRaster(raster));
}

// Fills only the reading state, not the rest of the block, so zeros found there after an open must
// have been written by that open.
void garble(ProcBlock *proc) {
    memset(&proc->state, 0xA5, READING_STATE_BYTES);
}

bool allZero(const void *bytes, size_t count) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < count; i++)
        if (p[i])
            return false;
    return true;
}

// The host's record, with room behind it to show that nothing is written there.
struct FilterInfoBuffer {
    uint8_t bytes[64];
    FilterInfoBuffer() { memset(bytes, 0xCC, sizeof bytes); }
    FilterInfo *info() { return reinterpret_cast<FilterInfo *>(bytes); }
};

// Calls the entry point directly rather than through host.open(), so that a test chooses the type
// id and can inspect the filter info afterwards.
int16_t openWith(RecordingHost &host, uint16_t typeId, FilterInfoBuffer &info) {
    return VwStreamOpen(host.local, typeId, nullptr, info.info(), host.proc);
}

TEST(StreamOpen, RefusesOtherTypesWithoutAnyEffect) {
    for (bool openedBefore : {false, true}) {
        // 1517 and 1519 are the neighbours of the accepted 1518 (0x05EE). 1518 + 256 shares its
        // low byte and 0x85EE differs only in the top bit, so a comparison of fewer than 16 bits
        // would let one of them through.
        for (uint16_t typeId : {0, 1, 1517, 1519, 1518 + 256, 0x85EE, 0xFFFF}) {
            SCOPED_TRACE(testing::Message() << "type " << typeId << (openedBefore ? " after an open" : ""));
            RecordingHost host(plainFile(randomRaster(1)));
            ASSERT_TRUE(host.setUp());
            // With a document already open the block holds live reader state, so a refusal that
            // first reset anything would show in the comparison below.
            if (openedBefore) {
                ASSERT_EQ(host.open(), STATUS_OK);
                host.section();
            }
            FilterInfoBuffer info;
            ProcBlock before;
            // Both snapshots are taken after the optional open, which changes the block and reads
            // the file itself.
            memcpy(&before, host.proc, sizeof before);
            size_t ops = host.file.ops.size();

            EXPECT_EQ(openWith(host, typeId, info), STATUS_WRONGTYPE);
            EXPECT_EQ(0, memcmp(&before, host.proc, sizeof before)) << "the proc block changed";
            EXPECT_TRUE(std::all_of(info.bytes, info.bytes + 64, [](uint8_t b) { return b == 0xCC; }));
            EXPECT_EQ(host.file.ops.size(), ops) << "the file was touched";
        }
    }
}

// The id is 16 bits wide: what a host leaves in the upper bits of the
// argument register does not count.
TEST(StreamOpen, LooksAtTheLow16BitsOfTheTypeIdOnly) {
    using WideOpen = int16_t (*)(LocalFile *, uint64_t, void *, FilterInfo *, ProcBlock *);
    RtnTable rtns{};
    VwGetRtns(&rtns, 30);
    // Going through the routine table with a wider signature lets all 64 bits reach the module; a
    // direct call would cut the argument to uint16_t before it left the test.
    WideOpen open = reinterpret_cast<WideOpen>(rtns.slots[RTN_STREAMOPEN]);
    // The low halves are 1518 and 1519: the first must open in spite of its upper bits, the second
    // must still be refused.
    for (uint64_t typeId : {0xDEAD0000000005EEull, 0xFFFFFFFFFFFF05EFull}) {
        SCOPED_TRACE(testing::Message() << std::hex << typeId);
        RecordingHost host(plainFile(randomRaster(1)));
        ASSERT_TRUE(host.setUp());
        FilterInfoBuffer info;
        EXPECT_EQ(open(host.local, typeId, nullptr, info.info(), host.proc),
                  (typeId & 0xFFFF) == FILEID_MACPAINT ? STATUS_OK : STATUS_WRONGTYPE);
    }
}

TEST(StreamOpen, WritesBytes0To7And24To39OfTheFilterInfo) {
    RecordingHost host(plainFile(randomRaster(2)));
    ASSERT_TRUE(host.setUp());
    FilterInfoBuffer info;
    ASSERT_EQ(openWith(host, FILEID_MACPAINT, info), STATUS_OK);
    // The expected 64 bytes are 8 written, 16 untouched (8 to 23), 16 of name (24 to 39) and 24
    // untouched (40 to 63). The 0xCC runs catch a stray write as well as a missing one.
    Bytes want = Bytes{4, 0, 0, 0, 0x00, 0x01, 0x03, 0x00} + filled(16, 0xCC);
    // Fifteen characters and the terminating zero fill the 16 bytes exactly.
    const char name[16] = "Macintosh Paint";
    want.insert(want.end(), name, name + 16);
    want = want + filled(24, 0xCC);
    EXPECT_EQ(hex(want), hex(info.bytes, sizeof info.bytes));
}

// Exactly the reading state is cleared: output routines, user values and the
// rest of the block survive; the reader starts afresh on a 4106-byte buffer.
TEST(StreamOpen, ResetsExactlyTheReadingState) {
    RecordingHost host(plainFile(randomRaster(3)));
    ASSERT_TRUE(host.setUp());
    // Registered before the snapshot, so a clear that ran even slightly too far would wipe this
    // entry and fail the comparison.
    VwSetSoRtn(1, soRtn(recordScanLine), host.proc); // position 0, right behind the reading state
    garble(host.proc);
    ProcBlock before;
    memcpy(&before, host.proc, sizeof before);

    ASSERT_EQ(host.open(), STATUS_OK);

    const ProcBlock *proc = host.proc;
    EXPECT_EQ(0, memcmp(reinterpret_cast<const uint8_t *>(&before) + READING_STATE_BYTES,
                        reinterpret_cast<const uint8_t *>(proc) + READING_STATE_BYTES,
                        sizeof before - READING_STATE_BYTES));
    // These areas held 0xA5 before the open, so zeros here prove a reset and not merely a block
    // that was fresh.
    EXPECT_TRUE(allZero(&proc->state.resume, sizeof proc->state.resume));
    EXPECT_TRUE(allZero(&proc->state.imageHeader, sizeof proc->state.imageHeader));
    EXPECT_TRUE(allZero(proc->state.spare60, sizeof proc->state.spare60));
    EXPECT_TRUE(allZero(proc->state.lineBuf, sizeof proc->state.lineBuf));

    const BlockReader &reader = proc->state.reader;
    EXPECT_EQ(reader.bufferHeld, 1);
    EXPECT_EQ(reader.bufferBase, reader.bufferAlloc);
    // Ten bytes more than the 4096 that one block fills.
    EXPECT_EQ(heapSeamLiveBytes(reader.bufferAlloc), 4106u);
    // The header skip read block 0 and fetched 512 bytes of it.
    EXPECT_EQ(reader.blockCount, 4096);
    EXPECT_EQ(reader.windowEnd, 4096u);
    // 3584 bytes are left of a window ending at 4096, which puts the next byte at file offset 512,
    // in step with nextByte below.
    EXPECT_EQ(reader.bytesLeft, 4096 - 512);
    EXPECT_EQ(reader.nextByte, reader.bufferBase + 512);
}

TEST(StreamOpen, AnAllocationFailureLeavesAZeroReadingStateAndNothingToRelease) {
    RecordingHost host(plainFile(randomRaster(4)));
    ASSERT_TRUE(host.setUp());
    garble(host.proc);
    FilterInfoBuffer info;
    // Counting restarts after setUp has made its own allocations, so request 1 is the block buffer
    // that open asks for.
    heapSeamResetCounts();
    heapSeamFailRequest(1);

    EXPECT_EQ(openWith(host, FILEID_MACPAINT, info), STATUS_NOMEMORY);
    EXPECT_EQ(heapSeamCounts().failures, 1u);
    EXPECT_EQ(heapSeamCounts().lastRequestBytes, 4106u);
    // The garbage is gone although the open failed, so the clearing does not depend on getting the
    // buffer. The close further down relies on this: leftover 0xA5 bytes would look like a held
    // buffer.
    EXPECT_TRUE(allZero(&host.proc->state, READING_STATE_BYTES));
    EXPECT_TRUE(std::all_of(info.bytes, info.bytes + 64, [](uint8_t b) { return b == 0xCC; }));
    EXPECT_TRUE(host.file.ops.empty());

    // Nothing to read into: a seek does nothing, fetches yield the end.
    host.restore(ResumeRecord{100, 0, 0});
    host.section();
    // A nonzero answer stops the read at its first break, which leaves exactly one line to look
    // at.
    host.onBreak = [](RecordingHost &, uint32_t) -> uint16_t { return 1; };
    host.read();
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(hex(filled(72, 0xFF)), hex(host.lines[0]));
    EXPECT_TRUE(host.file.ops.empty());

    host.close();
    EXPECT_EQ(heapSeamCounts().frees, 0u);
    EXPECT_EQ(heapSeamCounts().badFrees, 0u);
}

TEST(StreamClose, ReleasesTheBufferOnceAndNothingOnAFreshBlock) {
    {
        RecordingHost host(plainFile(randomRaster(5)));
        ASSERT_TRUE(host.setUp());
        heapSeamResetCounts();
        host.close();
        EXPECT_EQ(heapSeamCounts().frees, 0u) << "fresh block";
        EXPECT_EQ(heapSeamCounts().badFrees, 0u) << "fresh block";
    }
    RecordingHost host(plainFile(randomRaster(5)));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    // Taken before the close, since the reader no longer points to the buffer afterwards.
    const uint8_t *buffer = host.proc->state.reader.bufferAlloc;
    // The first host has been destroyed by now and this one is set up and open, so the counts
    // cover only the close calls below.
    heapSeamResetCounts();
    host.close();
    EXPECT_EQ(heapSeamCounts().frees, 1u);
    EXPECT_EQ(heapSeamLiveBytes(buffer), 0u);
    EXPECT_EQ(host.proc->state.reader.bufferHeld, 0);
    // The second close finds bufferHeld at 0 and must not free the same buffer again.
    host.close();
    EXPECT_EQ(heapSeamCounts().frees, 1u) << "second close";
    EXPECT_EQ(heapSeamCounts().badFrees, 0u);
}

// After close the reader holds nothing that leads into the released buffer,
// so a stray call touches neither it nor the host file.
TEST(StreamClose, StrayCallsAfterCloseTouchNoReleasedMemory) {
    RecordingHost host(plainFile(randomRaster(6)));
    ASSERT_TRUE(host.setUp());
    // Stops after 300 of the 720 lines, so the close comes while the reader is in the middle of
    // the picture.
    host.onBreak = [](RecordingHost &h, uint32_t) -> uint16_t { return h.lines.size() == 300; };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.read();
    const uint8_t *buffer = host.proc->state.reader.bufferAlloc;
    uint32_t position = host.tell().savedPos;
    host.close();
    size_t ops = host.file.ops.size();

    const BlockReader &reader = host.proc->state.reader;
    // The upper bound is inclusive, so a pointer left just past the end of the buffer is caught
    // too.
    for (const uint8_t *p :
         std::initializer_list<const uint8_t *>{reader.bufferAlloc, reader.bufferBase, reader.nextByte})
        EXPECT_FALSE(p >= buffer && p <= buffer + 4106) << "a pointer into the released buffer is left";
    EXPECT_EQ(host.tell().savedPos, position);
    // The position 1000 must be ignored, as there is no buffer to seek in, while the 420 lines
    // left still count: 300 + 420 = 720.
    host.restore(ResumeRecord{1000, 420, 0});
    EXPECT_EQ(host.tell().savedPos, position);
    host.onBreak = nullptr;
    host.read();
    // The lines of both reads add up here: 300 from before the close and 420 from after it, the
    // latter without any file access.
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    EXPECT_EQ(hex(filled(72, 0xFF)), hex(host.lines[719]));
    EXPECT_EQ(host.file.ops.size(), ops);
    EXPECT_EQ(heapSeamCounts().badFrees, 0u);
}

// One byte decides: 'P' at offset 65 means a 128-byte MacBinary header.
// Where decoding starts is shown by comparing with a plain file whose data
// begin at the same byte.
TEST(StreamOpen, SkipsAMacBinaryHeaderByTheByteAtOffset65) {
    const Bytes raster = randomRaster(7);
    const Bytes packed = packRaster(raster);
    struct Case {
        const char *name;
        Bytes file;
        uint32_t position;
        bool whole; // decoding starts at the packed data
    };
    // Data start at 512 in a plain file and at 128 + 512 = 640 behind a MacBinary header. A wrong
    // guess therefore starts 128 bytes off: too early for TEXT and pntg, inside the header, and
    // too late for the plain file with 'P', inside the packed data.
    const Case cases[] = {
        {"MacBinary, type PNTG", macBinaryFile(packed, "PNTG"), 640, true},
        {"MacBinary, type TEXT", macBinaryFile(packed, "TEXT"), 512, false},
        {"MacBinary, type pntg", macBinaryFile(packed, "pntg"), 512, false},
        {"plain, 'P' at 65", macPaintFile(packed, 'P'), 640, false},
        {"plain", macPaintFile(packed, 'Q'), 512, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host(c.file);
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        // Checked before decoding, while the position is still the one the header skip left.
        EXPECT_EQ(host.tell().savedPos, c.position);
        host.decodeAll();

        // Rewrapping the tail gives the expected lines even for a misplaced start, so the test
        // need not work out how misaligned bytes decode.
        RecordingHost same(macPaintFile(Bytes(c.file.begin() + c.position, c.file.end())));
        ASSERT_TRUE(same.setUp());
        ASSERT_EQ(same.open(), STATUS_OK);
        same.decodeAll();
        ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
        ASSERT_EQ(same.lines.size(), size_t{MACPAINT_HEIGHT});
        for (size_t y = 0; y < MACPAINT_HEIGHT; y++)
            ASSERT_EQ(hex(same.lines[y]), hex(host.lines[y])) << "line " << y;
        // The comparison above shows only that both files decode alike; these two lines tie the
        // result to the original raster where the start is right.
        if (c.whole) {
            EXPECT_EQ(hex(rasterLine(raster, 0)), hex(host.lines[0]));
            EXPECT_EQ(hex(rasterLine(raster, 719)), hex(host.lines[719]));
        }
    }
}

} // namespace
