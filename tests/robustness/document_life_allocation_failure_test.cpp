// SPDX-License-Identifier: MIT
// Every allocation of a document's whole life, decoding included, fails in
// turn through the heap seam: each gives the outcome the host is promised,
// the host can go on as far as that outcome lets it, and nothing stays
// allocated once it has made its paired calls.
#include <gtest/gtest.h>

#include <cstring>

#include "heap_seam.h"
#include "packbits.h"
#include "recording_host.h"
#include "test_bytes.h"

namespace {

enum class Outcome { Decoded, NoProcBlock, NoLocalFile, NoMemoryAtOpen };

const char *nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Decoded:
        return "decoded";
    case Outcome::NoProcBlock:
        return "null proc block";
    case Outcome::NoLocalFile:
        return "null local file";
    default:
        return "13 from open";
    }
}

// Allocations made so far by the calls of one life, to tell which call the
// n-th request belongs to.
struct LifeCounts {
    uint64_t afterAllocProc = 0;
    uint64_t afterLocalUp = 0;
    uint64_t afterOpen = 0;
    uint64_t afterDecode = 0;
};

// One document's life as a host lives it, checking each documented failure
// where it shows. The RecordingHost's destructor makes the paired calls.
Outcome liveOnce(const Bytes &raster, LifeCounts &counts) {
    RecordingHost host(macPaintFile(packRaster(raster)));
    host.proc = VwAllocProc();
    counts.afterAllocProc = heapSeamCounts().allocations;
    if (!host.proc)
        return Outcome::NoProcBlock;

    host.local = reinterpret_cast<LocalFile *>(&host); // anything but null
    VwLocalUp(&host.file.host, &host.local, host.proc);
    counts.afterLocalUp = heapSeamCounts().allocations;
    if (!host.local)
        return Outcome::NoLocalFile;
    host.user1 = reinterpret_cast<uintptr_t>(&host);
    VwSetUser(host.user1, host.user2, host.proc);
    host.registerRoutines();

    int16_t status = host.open();
    counts.afterOpen = heapSeamCounts().allocations;
    if (status == STATUS_NOMEMORY) {
        uint64_t frees = heapSeamCounts().frees;
        host.close();
        EXPECT_EQ(heapSeamCounts().frees, frees) << "close after a failed open released something";
        // With no buffer the reader reads nothing and seeks nowhere: the
        // section is 720 lines of 0xFF.
        host.decodeAll();
        VwStreamSeek(host.local, host.proc);
        EXPECT_EQ(host.file.ops.size(), 0u);
        EXPECT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
        Line white;
        white.fill(0xFF);
        for (const Line &line : host.lines)
            EXPECT_EQ(line, white);
        return Outcome::NoMemoryAtOpen;
    }
    EXPECT_EQ(status, STATUS_OK);
    host.decodeAll();
    counts.afterDecode = heapSeamCounts().allocations;
    EXPECT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    for (size_t y = 0; y < host.lines.size(); y++)
        EXPECT_EQ(0, memcmp(host.lines[y].data(), &raster[y * 72], 72)) << "line " << y;
    return Outcome::Decoded;
}

TEST(DocumentLifeAllocationFailure, EveryAllocationOfALifeFailsInTurn) {
    const Bytes raster = steppedRaster(13);
    const uint64_t liveBefore = heapSeamCounts().live;

    heapSeamResetCounts();
    LifeCounts clean;
    ASSERT_EQ(liveOnce(raster, clean), Outcome::Decoded);
    // The proc block, the local record and its buffer, the block buffer;
    // decoding allocates nothing.
    EXPECT_EQ(clean.afterAllocProc, 1u);
    EXPECT_EQ(clean.afterLocalUp, 3u);
    EXPECT_EQ(clean.afterOpen, 4u);
    EXPECT_EQ(clean.afterDecode, 4u);
    EXPECT_EQ(heapSeamCounts().live, liveBefore);

    for (uint64_t nth = 1; nth <= clean.afterDecode; nth++) {
        Outcome want = nth <= clean.afterAllocProc ? Outcome::NoProcBlock
                       : nth <= clean.afterLocalUp ? Outcome::NoLocalFile
                                                   : Outcome::NoMemoryAtOpen;
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails, expecting " << nameOf(want));
        heapSeamResetCounts();
        heapSeamFailRequest(nth);
        LifeCounts counts;
        Outcome have = liveOnce(raster, counts);
        heapSeamFailRequest(0);
        EXPECT_EQ(nameOf(have), std::string(nameOf(want)));
        HeapSeamCounts after = heapSeamCounts();
        EXPECT_EQ(after.failures, 1u);
        EXPECT_EQ(after.badFrees, 0u);
        EXPECT_EQ(after.live, liveBefore) << "allocations left behind";
    }
}

} // namespace
