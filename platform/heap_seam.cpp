// SPDX-License-Identifier: MIT
// Heap with an allocation-failure seam, for tests. State is per thread so
// that parallel tests cannot disturb each other's counts.
//
// The per-thread state is plain data with no destructor: with the Windows
// toolchain's emulated thread-local storage, a thread-local object that has
// one can be torn down after its storage is gone, and a thread that ends then
// crashes now and again.
#include <stdlib.h>
#include <string.h>

#include "heap_seam.h"
#include "platform.h"

namespace {

constexpr size_t kFillLimitBytes = size_t{1} << 20;

// More than any test holds at once; running out is a fault of the test.
constexpr size_t kMaxLiveBlocks = 1024;

struct LiveBlock {
    const void *block;
    size_t bytes;
};

struct SeamState {
    HeapSeamCounts counts;
    uint64_t failCountdown;
    size_t liveCount;
    LiveBlock live[kMaxLiveBlocks];
};

thread_local SeamState seamState;

LiveBlock *findLive(SeamState &s, const void *block) {
    for (size_t i = 0; i < s.liveCount; i++)
        if (s.live[i].block == block)
            return &s.live[i];
    return nullptr;
}

} // namespace

void *platformAlloc(size_t bytes) {
    SeamState &s = seamState;
    s.counts.allocations++;
    s.counts.lastRequestBytes = bytes;
    if (s.failCountdown != 0 && --s.failCountdown == 0) {
        s.counts.failures++;
        return nullptr;
    }
    if (s.liveCount == kMaxLiveBlocks)
        abort();
    // One byte more, so that a request for 0 bytes still gets a block of its own.
    void *block = malloc(bytes + 1);
    if (block) {
        // The process heap does not clear; junk makes code that relies on
        // zeroed memory fail in tests instead of passing by luck. The
        // module's own blocks are small; a huge local buffer, which the
        // module never touches, is not filled beyond its first MiB.
        memset(block, kHeapSeamFill, bytes < kFillLimitBytes ? bytes + 1 : kFillLimitBytes);
        s.live[s.liveCount++] = LiveBlock{block, bytes};
        s.counts.live++;
    }
    return block;
}

void platformFree(void *block) {
    SeamState &s = seamState;
    LiveBlock *found = findLive(s, block);
    if (!found) {
        s.counts.badFrees++;
        return;
    }
    *found = s.live[--s.liveCount];
    s.counts.frees++;
    s.counts.live--;
    free(block);
}

void heapSeamFailRequest(uint64_t nth) {
    seamState.failCountdown = nth;
}

void heapSeamResetCounts() {
    SeamState &s = seamState;
    uint64_t live = s.counts.live;
    s.counts = HeapSeamCounts{};
    s.counts.live = live;
    s.failCountdown = 0;
}

HeapSeamCounts heapSeamCounts() {
    return seamState.counts;
}

size_t heapSeamLiveBytes(const void *block) {
    LiveBlock *found = findLive(seamState, block);
    return found ? found->bytes : 0;
}
