// SPDX-License-Identifier: MIT
// The local file record VwLocalUp makes around the host's file, its local
// buffer sized by the host's option, and VwLocalDown.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host_file.h"
#include "heap_watch.h"
#include "macpaint.h"
#include "optlib_standin.h"
#include "platform.h"

namespace {

class LocalFileTest : public testing::Test {
  protected:
    void SetUp() override {
        optlibStandinClear();
        proc = VwAllocProc();
        ASSERT_NE(proc, nullptr);
    }
    void TearDown() override {
        VwFreeProc(proc);
        optlibStandinClear();
    }

    void setOptionKib(uint32_t kib) { optlibStandinSetOption(OPTION_LOCALBUFKB, &kib, sizeof kib); }

    FakeHostFile file;
    ProcBlock *proc = nullptr;
};

// wantBytes is the option times 1024 in 32 bits, or 2048 when the query fails. 64 KiB gives 65536;
// 2^22 gives 2^32, which wraps to 0; one more gives 1024.
struct SizeCase {
    const char *name;
    bool queryFails;
    int32_t failResult; // when the query fails; 0: no such option at all
    uint32_t optionKib;
    uint32_t wantBytes;
};

const SizeCase kSizes[] = {
    {"no such option", true, 0, 0, 2048},
    {"query answers 1", true, 1, 0, 2048},
    {"query answers -1", true, -1, 0, 2048},
    {"64 KiB", false, 0, 64, 65536},
    {"2^22 KiB wraps to 0 bytes", false, 0, 1u << 22, 0},
    {"2^22 + 1 KiB wraps to 1024 bytes", false, 0, (1u << 22) + 1, 1024},
};

} // namespace

TEST_F(LocalFileTest, RecordBytesAndLocalBufferSize) {
    for (const SizeCase &c : kSizes) {
        SCOPED_TRACE(c.name);
        optlibStandinClear();
        if (c.queryFails && c.failResult != 0)
            optlibStandinFailOption(OPTION_LOCALBUFKB, c.failResult);
        if (!c.queryFails)
            setOptionKib(c.optionKib);
        uint64_t queriesBefore = optlibStandinQueryCount();
        // Started after the proc block exists, so the two allocations counted below are the record
        // and its local buffer.
        HeapWatch heap;

        // Starts as a junk address instead of null, so VwLocalUp has to store its own pointer over
        // it.
        LocalFile *local = reinterpret_cast<LocalFile *>(uintptr_t{1});
        VwLocalUp(&file.host, &local, proc);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(optlibStandinQueryCount() - queriesBefore, 1u);
        EXPECT_EQ(optlibStandinLastCapacity(), 16u);
        EXPECT_EQ(heap.counts().allocations, 2u);
        EXPECT_EQ(heap.liveDelta(), 2);
        EXPECT_EQ(heapSeamLiveBytes(local), sizeof(LocalFile));
        // The local buffer is the last request; a 0-byte one is asked for too.
        EXPECT_EQ(heap.counts().lastRequestBytes, size_t{c.wantBytes});

        EXPECT_EQ(local->reserved1, 0u);
        EXPECT_EQ(local->reserved2, 0u);
        EXPECT_EQ(local->hostFile, &file.host);
        EXPECT_EQ(local->selfPtr, local);
        EXPECT_NE(local->localBuf, nullptr);
        // Skipped for 0 bytes, because the seam also answers 0 for a block that has been released.
        if (c.wantBytes) {
            EXPECT_EQ(heapSeamLiveBytes(local->localBuf), size_t{c.wantBytes});
        }
        EXPECT_EQ(local->localBufSize, c.wantBytes);
        // Not written: still what the heap handed out.
        for (uint8_t b : local->reserved3)
            EXPECT_EQ(b, kHeapSeamFill);
        for (uint8_t b : local->unused52)
            EXPECT_EQ(b, kHeapSeamFill);

        HostFile *back = nullptr;
        VwLocalDown(local, &back);
        EXPECT_EQ(back, &file.host);
        EXPECT_EQ(heap.liveDelta(), 0);
        EXPECT_EQ(heap.counts().badFrees, 0u);
    }
}

TEST_F(LocalFileTest, EveryLocalUpMakesItsOwnRecordWithOneQuery) {
    setOptionKib(4);
    uint64_t queriesBefore = optlibStandinQueryCount();
    LocalFile *first = nullptr;
    LocalFile *second = nullptr;
    VwLocalUp(&file.host, &first, proc);
    VwLocalUp(&file.host, &second, proc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both calls use the same file and proc block, yet share neither record nor buffer, and the
    // option is queried again for the second.
    EXPECT_NE(first, second);
    EXPECT_NE(first->localBuf, second->localBuf);
    EXPECT_EQ(optlibStandinQueryCount() - queriesBefore, 2u);
    HostFile *back = nullptr;
    VwLocalDown(first, &back);
    // Releasing the first record must leave the second one live.
    EXPECT_EQ(heapSeamLiveBytes(second), sizeof(LocalFile));
    VwLocalDown(second, &back);
}

TEST_F(LocalFileTest, LocalDownOfAByteCopyReleasesTheRecordedAllocations) {
    LocalFile *local = nullptr;
    VwLocalUp(&file.host, &local, proc);
    ASSERT_NE(local, nullptr);
    // Saved now, because the record it is read from is gone after VwLocalDown.
    uint8_t *localBuf = local->localBuf;
    LocalFile copy;
    memcpy(&copy, local, sizeof copy);
    // The host file handed back is the copy's.
    FakeHostFile other;
    copy.hostFile = &other.host;

    HeapWatch heap;
    HostFile *back = nullptr;
    // The copy lives on the stack, so freeing the argument itself would be a bad free. Its selfPtr
    // and localBuf still name the heap blocks, and those are what get released.
    VwLocalDown(&copy, &back);
    EXPECT_EQ(back, &other.host);
    // Passes the old address as a key to the seam; the released record itself is not read.
    EXPECT_EQ(heapSeamLiveBytes(local), 0u);
    EXPECT_EQ(heapSeamLiveBytes(localBuf), 0u);
    EXPECT_EQ(heap.counts().frees, 2u);
    EXPECT_EQ(heap.counts().badFrees, 0u);
}

TEST_F(LocalFileTest, LocalDownLeavesANullLocalBufferAlone) {
    LocalFile *local = nullptr;
    VwLocalUp(&file.host, &local, proc);
    ASSERT_NE(local, nullptr);
    uint8_t *localBuf = local->localBuf;
    // Detaches the buffer from the record, so from here on the test has to release it.
    local->localBuf = nullptr;

    HeapWatch heap;
    HostFile *back = nullptr;
    VwLocalDown(local, &back);
    EXPECT_EQ(back, &file.host);
    // The one free is the record's own.
    EXPECT_EQ(heap.counts().frees, 1u);
    EXPECT_EQ(heap.counts().badFrees, 0u);
    // No option was set in this test, so the buffer has the default 2048 bytes.
    EXPECT_EQ(heapSeamLiveBytes(localBuf), size_t{2048});
    platformFree(localBuf);
}
