// SPDX-License-Identifier: MIT
// What INTEGRATING.md tells a host about its side of the contract, shown as
// a host sees it: resuming in a fresh proc block as the example does, file
// offsets that count from where the file stood at VwStreamOpen, bytes of any
// kind decoded without judgement, and a failed host read that leaves no trace
// in the resume record.
#include <gtest/gtest.h>

#include "packbits.h"
#include "recording_host.h"
#include "test_bytes.h"

namespace {

size_t countCalls(const RecordingHost &host, RecordedCall::Kind kind) {
    size_t n = 0;
    for (const RecordedCall &call : host.calls)
        n += call.kind == kind;
    return n;
}

// The example's resume: a fresh proc block goes through VwAllocProc to
// VwStreamSection, which calls the section kind and image header routines
// once more, and then VwSetData and VwStreamSeek; the next VwStreamRead
// delivers the line after the recorded one, and nothing is announced again.
TEST(HostContract, AFreshBlockAnnouncesTheSectionAgainThenResumes) {
    const Bytes raster = randomRaster(31);
    const Bytes file = macPaintFile(packRaster(raster));
    ResumeRecord saved{};
    {
        RecordingHost first(file);
        first.onBreak = [](RecordingHost &h, uint32_t) -> uint16_t { return h.lines.size() == 250; };
        ASSERT_TRUE(first.setUp());
        ASSERT_EQ(first.open(), STATUS_OK);
        ASSERT_EQ(first.section(), STATUS_OK);
        ASSERT_EQ(first.read(), STATUS_OK);
        ASSERT_EQ(first.lines.size(), 250u);
        saved = first.tell();
        ASSERT_EQ(saved.linesLeft, MACPAINT_HEIGHT - 250);
    }

    RecordingHost fresh(file);
    ASSERT_TRUE(fresh.setUp());
    ASSERT_EQ(fresh.open(), STATUS_OK);
    ASSERT_EQ(fresh.section(), STATUS_OK);
    ASSERT_EQ(fresh.calls.size(), 2u);
    EXPECT_EQ(fresh.calls[0].kind, RecordedCall::SectionKind);
    EXPECT_EQ(fresh.calls[0].code, uint32_t{SECTIONKIND_IMAGE});
    EXPECT_EQ(fresh.calls[1].kind, RecordedCall::ImageHeaderCall);
    EXPECT_EQ(fresh.imageHeaderBytes.size(), sizeof(ImageHeader));

    fresh.restore(saved);
    EXPECT_EQ(fresh.read(), STATUS_OK);
    EXPECT_EQ(countCalls(fresh, RecordedCall::SectionKind), 1u);
    EXPECT_EQ(countCalls(fresh, RecordedCall::ImageHeaderCall), 1u);
    ASSERT_EQ(fresh.lines.size(), size_t{MACPAINT_HEIGHT - 250});
    for (size_t i = 0; i < fresh.lines.size(); i++)
        ASSERT_EQ(hex(fresh.lines[i]), hex(rasterLine(raster, 250 + i))) << "line " << 250 + i;
    EXPECT_EQ(fresh.breaksWith(BREAK_END), 1u);
}

// A picture kept at byte 1000 of the host's file: the module's positions
// count from where the file stood at VwStreamOpen, so savedPos after the
// headers is 512, and the seek of a resume asks for that count. A host that
// adds its base in its seek resumes exactly; one that does not reads its
// own prefix as picture data.
constexpr uint32_t kBase = 1000;

int32_t seekFromBase(HostFile *file, uint32_t origin, uint32_t offset) {
    FakeHostFile::of(file)->seek(origin, kBase + offset);
    return 0;
}

TEST(HostContract, OffsetsCountFromWhereTheFileStoodAtOpen) {
    const Bytes raster = randomRaster(32);
    const Bytes file = filled(kBase, 0x5A) + macPaintFile(packRaster(raster));
    for (bool addsBase : {true, false}) {
        SCOPED_TRACE(addsBase ? "the host adds its base" : "the host seeks to the module's offset as it is");
        ResumeRecord afterHeaders{}, saved{};
        {
            RecordingHost first(file);
            first.file.position = kBase;
            first.onBreak = [](RecordingHost &h, uint32_t) -> uint16_t { return h.lines.size() == 400; };
            ASSERT_TRUE(first.setUp());
            ASSERT_EQ(first.open(), STATUS_OK);
            afterHeaders = first.tell();
            first.section();
            first.read();
            saved = first.tell();
        }
        EXPECT_EQ(afterHeaders.savedPos, 512u);

        RecordingHost fresh(file);
        fresh.file.position = kBase;
        if (addsBase)
            fresh.file.host.seek = seekFromBase;
        ASSERT_TRUE(fresh.setUp());
        ASSERT_EQ(fresh.open(), STATUS_OK);
        fresh.section();
        fresh.file.ops.clear();
        fresh.restore(saved);
        ASSERT_FALSE(fresh.file.ops.empty());
        EXPECT_EQ(fresh.file.ops[0].kind, FakeHostFile::Op::Seek);
        EXPECT_EQ(fresh.file.ops[0].count, uint32_t{HOST_SEEK_FROM_START});
        EXPECT_EQ(fresh.file.ops[0].position, (addsBase ? kBase : 0) + (saved.savedPos & ~4095u));
        fresh.read();
        ASSERT_EQ(fresh.lines.size(), size_t{MACPAINT_HEIGHT - 400});
        EXPECT_EQ(hex(fresh.lines[0]) == hex(rasterLine(raster, 400)), addsBase);
    }
}

// The module judges no bytes: a file that begins with a PNG's signature
// opens with status 0 and gives all 720 lines and the end break; where its
// bytes run out, the lines are 0xFF. Telling formats apart is the host's job.
TEST(HostContract, AnyBytesAreDecodedWithoutJudgement) {
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const Bytes file = signature + rising(1200, 3, 11);
    RecordingHost host(file);
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    host.decodeAll();
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    EXPECT_EQ(host.breaksWith(BREAK_END), 1u);
    EXPECT_EQ(host.breaksWith(BREAK_LINE), size_t{MACPAINT_HEIGHT - 1});
    const Line ff = toLine(filled(MACPAINT_LINE_BYTES, 0xFF));
    size_t made = 0;
    while (made < host.lines.size() && host.lines[host.lines.size() - 1 - made] == ff)
        made++;
    EXPECT_GT(made, 600u) << "lines after the data's end";
    EXPECT_GT(host.tell().savedPos, file.size());
}

// A host read that fails (places nothing, reports 0) is taken as the end of
// the data: the lines from there are 0xFF, and the resume record is the
// one a file that really ended there gives. savedPos stays below the real
// file's size, so only the host's own bookkeeping can tell.
TEST(HostContract, AFailedHostReadLeavesNoTraceInTheResumeRecord) {
    const Bytes file = macPaintFile(packRaster(randomRaster(33)));
    ASSERT_GT(file.size(), 4u * 4096);
    RecordingHost failing(file);
    failing.file.answerRead = failRead(2);
    ASSERT_TRUE(failing.setUp());
    ASSERT_EQ(failing.open(), STATUS_OK);
    failing.decodeAll();

    RecordingHost cut(slice(file, 0, 2 * 4096));
    ASSERT_TRUE(cut.setUp());
    ASSERT_EQ(cut.open(), STATUS_OK);
    cut.decodeAll();

    EXPECT_EQ(failing.lines, cut.lines);
    const ResumeRecord a = failing.tell(), b = cut.tell();
    EXPECT_EQ(a.savedPos, b.savedPos);
    EXPECT_EQ(a.linesLeft, b.linesLeft);
    EXPECT_LT(a.savedPos, file.size());
}

} // namespace
