// SPDX-License-Identifier: MIT
// Announcing the section and delivering its lines: the calls the host sees,
// in order, with the counter and the user values at each of them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform.h"
#include "test_bytes.h"

namespace {

Bytes plainFile(const Bytes &raster) {
    return macPaintFile(packRaster(raster));
}

TEST(Section, HandsOverTheImageHeaderAfterTheKindWithTheCounterAt720) {
    RecordingHost host(plainFile(randomRaster(1)));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    size_t opsAfterOpen = host.file.ops.size();
    uint32_t positionAfterOpen = host.tell().savedPos;

    EXPECT_EQ(host.section(), STATUS_OK);

    ASSERT_EQ(host.calls.size(), 2u);
    const RecordedCall &kind = host.calls[0];
    EXPECT_EQ(kind.kind, RecordedCall::SectionKind);
    EXPECT_EQ(kind.code, uint32_t{SECTIONKIND_IMAGE});
    EXPECT_EQ(kind.zero, 0u);
    EXPECT_EQ(kind.linesLeft, 720);
    EXPECT_EQ(kind.user2, host.user2);
    const RecordedCall &header = host.calls[1];
    EXPECT_EQ(header.kind, RecordedCall::ImageHeaderCall);
    EXPECT_EQ(header.linesLeft, 720);
    EXPECT_EQ(header.user1, host.user1);
    EXPECT_EQ(header.user2, host.user2);

    const Bytes want = {0x34, 0, 0, 0, 0x44, 0, 0, 0, 0x40, 2, 0, 0, 0xD0, 2, 0, 0, 0x40, 2,
                        0,    0, 1, 0, 0,    0, 1, 0, 0,    0, 1, 0, 0,    0, 0, 0, 0,    0,
                        0,    0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0};
    ASSERT_EQ(want.size(), sizeof(ImageHeader));
    EXPECT_EQ(hex(want), hex(host.imageHeaderBytes));

    // No file data are read and the reader does not move.
    EXPECT_EQ(host.file.ops.size(), opsAfterOpen);
    EXPECT_EQ(host.tell().savedPos, positionAfterOpen);
}

// A whole section answered 0 throughout: scan line and break alternate, the
// counter covers the delivered line during the scan-line call and only the
// lines to come during the break, and the last line gets the end break alone.
TEST(Read, AlternatesLinesAndBreaksAndEndsWithTheEndBreak) {
    Bytes raster = randomRaster(2);
    RecordingHost host(plainFile(raster));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.calls.clear();
    EXPECT_EQ(host.read(), STATUS_OK);

    ASSERT_EQ(host.calls.size(), 2u * MACPAINT_HEIGHT);
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        SCOPED_TRACE(y);
        const RecordedCall &scan = host.calls[2 * y];
        const RecordedCall &brk = host.calls[2 * y + 1];
        ASSERT_EQ(scan.kind, RecordedCall::ScanLine);
        ASSERT_EQ(scan.linesLeft, MACPAINT_HEIGHT - y);
        ASSERT_EQ(scan.user1, host.user1);
        ASSERT_EQ(scan.user2, host.user2);
        ASSERT_EQ(brk.kind, RecordedCall::Break);
        ASSERT_EQ(brk.code, y + 1 < MACPAINT_HEIGHT ? uint32_t{BREAK_LINE} : uint32_t{BREAK_END});
        ASSERT_EQ(brk.zero, 0u);
        ASSERT_EQ(brk.linesLeft, MACPAINT_HEIGHT - 1 - y);
        ASSERT_EQ(brk.user1, host.user1);
        ASSERT_EQ(brk.user2, host.user2);
        ASSERT_EQ(hex(rasterLine(raster, y)), hex(host.lines[y]));
    }
}

TEST(Read, ANonZeroBreakAnswerEndsTheCallAfterThatLine) {
    Bytes raster = randomRaster(3);
    RecordingHost host(plainFile(raster));
    ASSERT_TRUE(host.setUp());
    host.onBreak = [](RecordingHost &h, uint32_t) -> uint16_t { return h.lines.size() == 1 ? 0x8000 : 0; };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.calls.clear();

    EXPECT_EQ(host.read(), STATUS_OK);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].kind, RecordedCall::ScanLine);
    EXPECT_EQ(host.calls[1].code, uint32_t{BREAK_LINE});
    EXPECT_EQ(host.resume().linesLeft, 719);

    host.read();
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    EXPECT_EQ(hex(rasterLine(raster, 1)), hex(host.lines[1]));
    EXPECT_EQ(hex(rasterLine(raster, 719)), hex(host.lines[719]));
    EXPECT_TRUE(host.sawEnd());
}

TEST(Read, LinesLeftSetToOneGivesOneLineAndTheEndBreakOnly) {
    Bytes raster = randomRaster(4);
    RecordingHost host(plainFile(raster));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.calls.clear();
    ResumeRecord rec = host.tell();
    rec.linesLeft = 1;
    VwSetData(&rec, host.proc);

    host.read();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].kind, RecordedCall::ScanLine);
    EXPECT_EQ(host.calls[1].kind, RecordedCall::Break);
    EXPECT_EQ(host.calls[1].code, uint32_t{BREAK_END});
    EXPECT_EQ(hex(rasterLine(raster, 0)), hex(host.lines[0]));
    EXPECT_EQ(host.resume().linesLeft, 0);
}

// Routines and user values are taken from the block at each call, so a change
// made inside one output routine reaches the very next call.
uint16_t otherBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2);
void otherScanLine(const uint8_t *line, uint64_t user1, uint64_t user2);

struct Diverted {
    RecordingHost *host;
    std::vector<Line> lines;
    std::vector<uint64_t> breakUser2;
};

Diverted *divertedOf(uint64_t user1) {
    return reinterpret_cast<Diverted *>(static_cast<uintptr_t>(user1));
}

uint16_t otherBreak(uint32_t, uint32_t, uint64_t user1, uint64_t user2) {
    divertedOf(user1)->breakUser2.push_back(user2);
    return 1;
}

void otherScanLine(const uint8_t *line, uint64_t user1, uint64_t) {
    Line copy;
    memcpy(copy.data(), line, copy.size());
    divertedOf(user1)->lines.push_back(copy);
}

TEST(Read, AScanLineRoutineRegisteredInsideTheBreakGetsTheVeryNextLine) {
    Bytes raster = randomRaster(5);
    RecordingHost host(plainFile(raster));
    ASSERT_TRUE(host.setUp());
    Diverted diverted{&host, {}, {}};
    host.onBreak = [&diverted](RecordingHost &h, uint32_t) -> uint16_t {
        if (h.lines.size() == 3) {
            VwSetSoRtn(SORTN_SCANLINE, soRtn(otherScanLine), h.proc);
            VwSetUser(reinterpret_cast<uintptr_t>(&diverted), 0xD1D1, h.proc);
            VwSetSoRtn(SORTN_BREAK, soRtn(otherBreak), h.proc);
        }
        return 0;
    };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.read();

    // The call went on (the recording break answered 0) into the new routines,
    // and ended at the first answer of the new break routine.
    EXPECT_EQ(host.lines.size(), 3u);
    ASSERT_EQ(diverted.lines.size(), 1u);
    EXPECT_EQ(hex(rasterLine(raster, 3)), hex(diverted.lines[0]));
    EXPECT_EQ(diverted.breakUser2, std::vector<uint64_t>{0xD1D1});
    EXPECT_EQ(host.resume().linesLeft, 720 - 4);
}

TEST(Read, UserValuesChangedInsideTheScanLineRoutineReachItsBreak) {
    RecordingHost host(plainFile(randomRaster(6)));
    ASSERT_TRUE(host.setUp());
    host.onScanLine = [](RecordingHost &h) {
        if (h.lines.size() == 2)
            VwSetUser(h.user1, 0xBEEF, h.proc);
    };
    host.onBreak = [](RecordingHost &h, uint32_t) -> uint16_t { return h.lines.size() == 3; };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.calls.clear();
    host.read();

    std::vector<uint64_t> breakUser2;
    for (const RecordedCall &call : host.calls)
        if (call.kind == RecordedCall::Break)
            breakUser2.push_back(call.user2);
    EXPECT_EQ(breakUser2, (std::vector<uint64_t>{host.user2, 0xBEEF, 0xBEEF}));
}

// A host routine of a wider result: only its low 16 bits are the answer.
uint64_t wideZeroAnswer(uint32_t, uint32_t, uint64_t, uint64_t) {
    return 0xFFFF0000u;
}

TEST(Read, OnlyTheLow16BitsOfTheBreakAnswerCount) {
    RecordingHost host(plainFile(randomRaster(10)));
    ASSERT_TRUE(host.setUp());
    VwSetSoRtn(SORTN_BREAK, soRtn(wideZeroAnswer), host.proc);
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.read();
    EXPECT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
}

// Nothing to deliver once linesLeft is 0: no call, no fetch, no change.
TEST(Read, WithNoLinesLeftDeliversAndFetchesNothing) {
    struct Case {
        const char *name;
        bool announce;
    };
    for (const Case &c : {Case{"after the end break", true}, Case{"without a section", false}}) {
        SCOPED_TRACE(c.name);
        RecordingHost host(plainFile(randomRaster(7)));
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        if (c.announce)
            host.decodeAll();
        host.calls.clear();
        size_t ops = host.file.ops.size();
        ReadingState before;
        memcpy(&before, &host.proc->state, sizeof before);

        EXPECT_EQ(host.read(), STATUS_OK);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(host.file.ops.size(), ops);
        EXPECT_EQ(0, memcmp(&before, &host.proc->state, sizeof before)) << "the reading state changed";
    }
}

// A routine that leaves no lines to deliver ends the call at once: nothing
// more is fetched or called, the counter does not wrap, and the reader stays
// where the routine left it. Each way reaches 0 from inside the break routine
// after line 3, or inside the scan-line routine of line 3.
TEST(Read, ARoutineThatLeavesNoLinesEndsTheCall) {
    enum Where { InBreak, InScanLine };
    struct Case {
        const char *name;
        Where where;
        void (*act)(RecordingHost &h);
        size_t linesWanted; // by the end of the outer call, the routine's own included
    };
    auto restoreTheEnd = [](RecordingHost &h) {
        h.restore(ResumeRecord{static_cast<uint32_t>(h.file.data.size()), 0, 0});
    };
    auto openAnew = [](RecordingHost &h) {
        // The held buffer is lost to the reopen; the host releases it here.
        void *lost = h.proc->state.reader.bufferAlloc;
        h.file.position = 0;
        EXPECT_EQ(h.open(), STATUS_OK);
        platformFree(lost);
    };
    const Case cases[] = {
        {"break: a record of the end restored", InBreak, restoreTheEnd, 3},
        {"break: the block opened anew", InBreak, openAnew, 3},
        {"break: a nested read to the end", InBreak, [](RecordingHost &h) { h.read(); }, MACPAINT_HEIGHT},
        {"scan line: a record of the end restored", InScanLine, restoreTheEnd, 3},
        {"scan line: the block opened anew", InScanLine, openAnew, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host(plainFile(randomRaster(11)));
        ASSERT_TRUE(host.setUp());
        size_t callsAfterAct = 0, opsAfterAct = 0;
        ReadingState afterAct{};
        bool acted = false;
        auto actOnce = [&](RecordingHost &h) {
            if (h.lines.size() == 3 && !acted) {
                acted = true;
                c.act(h);
                EXPECT_EQ(h.resume().linesLeft, 0);
                callsAfterAct = h.calls.size();
                opsAfterAct = h.file.ops.size();
                memcpy(&afterAct, &h.proc->state, sizeof afterAct);
            }
        };
        if (c.where == InBreak)
            host.onBreak = [&](RecordingHost &h, uint32_t) -> uint16_t {
                actOnce(h);
                return 0;
            };
        else
            host.onScanLine = actOnce;
        ASSERT_EQ(host.open(), STATUS_OK);
        host.section();

        EXPECT_EQ(host.read(), STATUS_OK);
        ASSERT_TRUE(acted);
        EXPECT_EQ(host.lines.size(), c.linesWanted);
        EXPECT_EQ(host.calls.size(), callsAfterAct) << "calls made after the routine returned";
        EXPECT_EQ(host.file.ops.size(), opsAfterAct) << "host file calls after the routine returned";
        EXPECT_EQ(0, memcmp(&afterAct, &host.proc->state, sizeof afterAct)) << "the reading state changed";
    }
}

// A break position without a routine of the host's answers 0, so one call
// delivers the whole section; positions holding null are never called.
TEST(Read, WithoutABreakRoutineOneCallDeliversTheWholeSection) {
    Bytes raster = randomRaster(8);
    RecordingHost host(plainFile(raster));
    ASSERT_TRUE(host.setUp());
    VwSetSoRtn(SORTN_BREAK, nullptr, host.proc);
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.read();
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    EXPECT_EQ(hex(rasterLine(raster, 719)), hex(host.lines[719]));
    EXPECT_EQ(host.resume().linesLeft, 0);
}

TEST(Read, PositionsHoldingNullAreSkipped) {
    Bytes raster = randomRaster(9);
    FakeHostFile file(plainFile(raster));
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    // No VwLocalUp on this block: every position holds null, but the scan-line
    // routine is registered directly. The module reads only hostFile.
    LocalFile local{};
    local.hostFile = &file.host;
    Diverted diverted{nullptr, {}, {}};
    VwSetUser(reinterpret_cast<uintptr_t>(&diverted), 0, proc);
    VwSetSoRtn(SORTN_SCANLINE, soRtn(otherScanLine), proc);
    ASSERT_EQ(proc->SoRtnTable[9], nullptr);
    FilterInfo info{};

    ASSERT_EQ(VwStreamOpen(&local, FILEID_MACPAINT, nullptr, &info, proc), STATUS_OK);
    EXPECT_EQ(VwStreamSection(&local, proc), STATUS_OK);
    EXPECT_EQ(VwStreamRead(&local, proc), STATUS_OK);

    ASSERT_EQ(diverted.lines.size(), size_t{MACPAINT_HEIGHT});
    EXPECT_EQ(hex(rasterLine(raster, 0)), hex(diverted.lines[0]));
    EXPECT_EQ(hex(rasterLine(raster, 719)), hex(diverted.lines[719]));
    VwStreamClose(&local, proc);
    VwFreeProc(proc);
}

} // namespace
