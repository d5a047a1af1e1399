// Heap with an allocation-failure seam, for tests. State is per thread so
// that parallel tests cannot disturb each other's counts.
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "heap_seam.h"
#include "platform.h"

namespace {

constexpr size_t kFillLimitBytes = size_t{1} << 20;

struct SeamState {
    HeapSeamCounts counts{};
    uint64_t failCountdown = 0;
    std::unordered_map<const void *, size_t> liveBlocks;
};

SeamState &seam() {
    thread_local SeamState state;
    return state;
}

} // namespace

void *platformAlloc(size_t bytes) {
    SeamState &s = seam();
    s.counts.allocations++;
    s.counts.lastRequestBytes = bytes;
    if (s.failCountdown != 0 && --s.failCountdown == 0) {
        s.counts.failures++;
        return nullptr;
    }
    // One byte more, so that a request for 0 bytes still gets a block of its own.
    void *block = malloc(bytes + 1);
    if (block) {
        // The process heap does not clear; junk makes code that relies on
        // zeroed memory fail in tests instead of passing by luck. The
        // module's own blocks are small; a huge local buffer, which the
        // module never touches, is not filled beyond its first MiB.
        memset(block, kHeapSeamFill, bytes < kFillLimitBytes ? bytes + 1 : kFillLimitBytes);
        s.liveBlocks[block] = bytes;
        s.counts.live++;
    }
    return block;
}

void platformFree(void *block) {
    SeamState &s = seam();
    auto found = s.liveBlocks.find(block);
    if (found == s.liveBlocks.end()) {
        s.counts.badFrees++;
        return;
    }
    s.liveBlocks.erase(found);
    s.counts.frees++;
    s.counts.live--;
    free(block);
}

void heapSeamFailRequest(uint64_t nth) {
    seam().failCountdown = nth;
}

void heapSeamResetCounts() {
    SeamState &s = seam();
    uint64_t live = s.counts.live;
    s.counts = HeapSeamCounts{};
    s.counts.live = live;
    s.failCountdown = 0;
}

HeapSeamCounts heapSeamCounts() {
    return seam().counts;
}

size_t heapSeamLiveBytes(const void *block) {
    auto &live = seam().liveBlocks;
    auto found = live.find(block);
    return found == live.end() ? 0 : found->second;
}
