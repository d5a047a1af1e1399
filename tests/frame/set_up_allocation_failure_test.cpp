// SPDX-License-Identifier: MIT
// Each heap request of a document's set-up failing in turn: the host sees the
// documented outcome, and nothing stays allocated once it has cleaned up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_host_file.h"
#include "heap_watch.h"
#include "macpaint.h"
#include "optlib_standin.h"

namespace {

enum Step { AllocProc, LocalUpRecord, LocalUpBuffer, StreamOpen, NoFailure };

const char *const kStepNames[] = {"VwAllocProc", "VwLocalUp record", "VwLocalUp local buffer",
                                  "VwStreamOpen block buffer", "none"};

constexpr uint8_t kUntouched = 0xA5;

// The calls a host makes to set up a document, stopping at the first failure
// and cleaning up what it has. Returns the step that failed.
Step setUpDocument(FakeHostFile &file) {
    ProcBlock *proc = VwAllocProc();
    if (!proc)
        return AllocProc;

    uint64_t requestsBefore = heapSeamCounts().allocations;
    uint64_t queriesBefore = optlibStandinQueryCount();
    // Starts as a non-null marker, so a null afterwards can only have been written by VwLocalUp.
    LocalFile *local = reinterpret_cast<LocalFile *>(uintptr_t{1});
    VwLocalUp(&file.host, &local, proc);
    uint64_t localUpRequests = heapSeamCounts().allocations - requestsBefore;
    EXPECT_EQ(optlibStandinQueryCount() - queriesBefore, 1u) << "the option is asked before any request";
    for (int position = 0; position < SORTN_POSITIONS; position++)
        EXPECT_EQ(proc->SoRtnTable[position], position == 126 || position == 127 ? nullptr : SODummy)
            << "position " << position << ", reset whatever the outcome";
    if (!local) {
        VwFreeProc(proc);
        // A failed record asks for no local buffer.
        return localUpRequests == 1 ? LocalUpRecord : LocalUpBuffer;
    }

    // Non-zero bytes go in before the open, so any of them left in the reading state after a
    // failed open would break the all-zero check below.
    const uint8_t resume[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VwSetData(resume, proc);
    FilterInfo info;
    memset(&info, kUntouched, sizeof info);
    int16_t status = VwStreamOpen(local, FILEID_MACPAINT, nullptr, &info, proc);
    Step failed = NoFailure;
    if (status == STATUS_NOMEMORY) {
        failed = StreamOpen;
        const uint8_t *infoBytes = reinterpret_cast<const uint8_t *>(&info);
        for (size_t i = 0; i < sizeof info; i++)
            EXPECT_EQ(infoBytes[i], kUntouched) << "filter info byte " << i;
        const uint8_t *state = reinterpret_cast<const uint8_t *>(&proc->state);
        EXPECT_EQ(std::vector<uint8_t>(state, state + READING_STATE_BYTES),
                  std::vector<uint8_t>(READING_STATE_BYTES, 0));
        EXPECT_TRUE(file.ops.empty()) << "the file was read";
    } else {
        EXPECT_EQ(status, STATUS_OK);
        VwStreamClose(local, proc);
    }
    HostFile *back = nullptr;
    VwLocalDown(local, &back);
    EXPECT_EQ(back, &file.host);
    VwFreeProc(proc);
    return failed;
}

} // namespace

TEST(SetUpAllocationFailure, EachRequestFailingInTurn) {
    optlibStandinClear();
    // Entry nth - 1 is the step that owns request nth: 2 is the record, 3 the local buffer. Set-up
    // makes four requests, so arming the fifth fails nothing and the full path runs.
    const Step kFailingStep[] = {AllocProc, LocalUpRecord, LocalUpBuffer, StreamOpen, NoFailure};
    for (uint64_t nth = 1; nth <= 5; nth++) {
        SCOPED_TRACE(testing::Message() << "request " << nth << " fails");
        FakeHostFile file(std::vector<uint8_t>(1024, 0));
        HeapWatch heap;
        heapSeamFailRequest(nth);
        Step failed = setUpDocument(file);
        heapSeamFailRequest(0);
        EXPECT_STREQ(kStepNames[failed], kStepNames[kFailingStep[nth - 1]]);
        EXPECT_EQ(heap.counts().failures, failed == NoFailure ? 0u : 1u);
        EXPECT_EQ(heap.counts().badFrees, 0u);
        EXPECT_EQ(heap.liveDelta(), 0) << "leaked";
    }
}

TEST(SetUpAllocationFailure, ZeroByteLocalBufferThatYieldsNothing) {
    // 4194304 KiB times 1024 is 2^32, which is 0 in 32 bits, so the local buffer request asks for
    // zero bytes.
    uint32_t kib = 1u << 22;
    optlibStandinSetOption(OPTION_LOCALBUFKB, &kib, sizeof kib);
    FakeHostFile file;
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    // Starts after VwAllocProc, so the block still held is in the baseline and a delta of 0 means
    // the record was freed.
    HeapWatch heap;
    // Requests count from this call: the record is 1, the local buffer 2.
    heapSeamFailRequest(2);
    LocalFile *local = reinterpret_cast<LocalFile *>(uintptr_t{1});
    VwLocalUp(&file.host, &local, proc);
    heapSeamFailRequest(0);
    EXPECT_EQ(local, nullptr);
    EXPECT_EQ(heap.counts().lastRequestBytes, 0u);
    EXPECT_EQ(heap.counts().failures, 1u);
    EXPECT_EQ(heap.liveDelta(), 0);
    VwFreeProc(proc);
    optlibStandinClear();
}
