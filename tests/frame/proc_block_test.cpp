// SPDX-License-Identifier: MIT
// The proc block's lifecycle: a fresh block, the resume record copied out and
// in, the user values, and the release through selfPtr.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heap_watch.h"
#include "macpaint.h"

namespace {

// Tests the proc block by comparing raw byte snapshots taken before and after a call, which shows
// stray writes as well as the intended ones. One helper copies the block's bytes and another turns
// two snapshots into ranges that differ. The heap seam's counters show which allocation was
// released, including when the block handed to VwFreeProc is a copy on the stack.
std::vector<uint8_t> bytesOf(const ProcBlock *proc) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(proc);
    return std::vector<uint8_t>(p, p + sizeof *proc);
}

// Byte ranges [from, to) where two snapshots of a block differ.
std::vector<std::pair<size_t, size_t>> changedRanges(const std::vector<uint8_t> &before,
                                                     const std::vector<uint8_t> &after) {
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t i = 0; i < before.size(); i++) {
        if (before[i] == after[i])
            continue;
        // Joins a byte to the range that ends right before it: differences at 3, 4, 5 and 9 give
        // {3, 6} and {9, 10}. Both snapshots must have the same length.
        if (!ranges.empty() && ranges.back().second == i)
            ranges.back().second = i + 1;
        else
            ranges.push_back({i, i + 1});
    }
    return ranges;
}

using Ranges = std::vector<std::pair<size_t, size_t>>;

} // namespace

TEST(ProcBlock, FreshBlockIsZeroButForItsOwnAddress) {
    HeapWatch heap;
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(heap.liveDelta(), 1);
    EXPECT_EQ(heapSeamLiveBytes(proc), sizeof(ProcBlock));
    EXPECT_EQ(proc->selfPtr, proc);
    ProcBlock expected;
    // Clears padding too, since the comparison runs over every byte of the struct.
    memset(&expected, 0, sizeof expected);
    expected.selfPtr = proc;
    EXPECT_EQ(bytesOf(proc), bytesOf(&expected));

    // Four bytes longer than the record, so a write past its 8 bytes would disturb the 0xA5 tail.
    uint8_t resume[12];
    memset(resume, 0xA5, sizeof resume);
    VwGetData(resume, proc);
    const uint8_t want[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(0, memcmp(resume, want, sizeof want));
    VwFreeProc(proc);
    EXPECT_EQ(heap.liveDelta(), 0);
}

TEST(ProcBlock, ResumeRecordRoundTripsAllEightBytesAndNothingElse) {
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    std::vector<uint8_t> before = bytesOf(proc);
    // Odd addresses: the host promises no alignment.
    uint8_t given[9] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    VwSetData(given + 1, proc);
    // The block was zero and the given bytes are all non-zero, so each one written shows as a
    // change: exactly the first 8 bytes.
    EXPECT_EQ(changedRanges(before, bytesOf(proc)), (Ranges{{0, 8}}));
    ResumeRecord record = proc->state.resume;
    // Little-endian: 0x11, 0x22, 0x33, 0x44 become 0x44332211.
    EXPECT_EQ(record.savedPos, 0x44332211u);
    EXPECT_EQ(record.linesLeft, 0x6655u);
    EXPECT_EQ(record.spare, 0x8877u);

    uint8_t back[11];
    memset(back, 0xA5, sizeof back);
    std::vector<uint8_t> beforeGet = bytesOf(proc);
    // Also an odd offset, with one guard byte before the record and two after it.
    VwGetData(back + 1, proc);
    const uint8_t want[11] = {0xA5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xA5, 0xA5};
    EXPECT_EQ(0, memcmp(back, want, sizeof want));
    // Reading the record out must not alter the block.
    EXPECT_EQ(bytesOf(proc), beforeGet);
    VwFreeProc(proc);
}

TEST(ProcBlock, SetUserWritesOnlyTheUserValues) {
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    std::vector<uint8_t> before = bytesOf(proc);
    VwSetUser(0x0102030405060708ull, 0xF1F2F3F4F5F6F7F8ull, proc);
    EXPECT_EQ(proc->user1, 0x0102030405060708ull);
    EXPECT_EQ(proc->user2, 0xF1F2F3F4F5F6F7F8ull);
    // No byte of either value is zero, so all 16 count as changed, and a single range shows the
    // two fields lie side by side.
    EXPECT_EQ(changedRanges(before, bytesOf(proc)),
              (Ranges{{offsetof(ProcBlock, user1), offsetof(ProcBlock, user2) + 8}}));
    VwFreeProc(proc);
}

TEST(ProcBlock, FreeOfAByteCopyReleasesTheOriginalAllocation) {
    HeapWatch heap;
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    ProcBlock copy;
    memcpy(&copy, proc, sizeof copy);
    // The copy's selfPtr still names the heap block, so that is freed and not the stack address
    // passed in.
    VwFreeProc(&copy);
    EXPECT_EQ(heapSeamLiveBytes(proc), 0u);
    EXPECT_EQ(heap.counts().frees, 1u);
    EXPECT_EQ(heap.counts().badFrees, 0u);
    EXPECT_EQ(heap.liveDelta(), 0);
}

TEST(ProcBlock, FreeWithNullSelfPtrReleasesNothing) {
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    ProcBlock copy;
    memcpy(&copy, proc, sizeof copy);
    copy.selfPtr = nullptr;
    // Started with the block already live, so the baseline includes it.
    HeapWatch heap;
    VwFreeProc(&copy);
    EXPECT_EQ(heap.counts().frees, 0u);
    EXPECT_EQ(heap.counts().badFrees, 0u);
    EXPECT_EQ(heapSeamLiveBytes(proc), sizeof(ProcBlock));
    VwFreeProc(proc);
    // The real block was in the baseline, so freeing it brings the difference to -1.
    EXPECT_EQ(heap.liveDelta(), -1);
}
