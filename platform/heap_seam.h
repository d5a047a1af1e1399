/* SPDX-License-Identifier: MIT */
// Test variant of the heap: counts every allocation of the calling thread and
// can make the n-th one fail. Only test builds link it.
#ifndef MACPAINT_HEAP_SEAM_H
#define MACPAINT_HEAP_SEAM_H

#include <stddef.h>
#include <stdint.h>

struct HeapSeamCounts {
    uint64_t allocations; // successful and failed requests
    uint64_t failures;    // requests the seam refused
    uint64_t frees;       // releases of a live allocation
    uint64_t badFrees;    // releases of anything not live
    uint64_t live;        // allocations not yet released
    size_t lastRequestBytes;
};

// Every byte of a fresh allocation holds this until the module writes it.
constexpr uint8_t kHeapSeamFill = 0xCD;

// The `nth` request from now on (1 = the next) yields null; 0 disarms.
void heapSeamFailRequest(uint64_t nth);

// Clears the counters and disarms; live allocations stay tracked.
void heapSeamResetCounts();

HeapSeamCounts heapSeamCounts();

// Bytes requested for a live allocation, or 0 when it is not live.
size_t heapSeamLiveBytes(const void *block);

#endif
