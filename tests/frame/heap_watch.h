/* SPDX-License-Identifier: MIT */
// What the module did with the heap seam since a point in a test.
#ifndef MACPAINT_TESTS_FRAME_HEAP_WATCH_H
#define MACPAINT_TESTS_FRAME_HEAP_WATCH_H

#include <cstdint>

#include "heap_seam.h"

struct HeapWatch {
    uint64_t liveAtStart;

    // Clears the seam's counters and disarms it.
    HeapWatch() {
        heapSeamResetCounts();
        liveAtStart = heapSeamCounts().live;
    }

    HeapSeamCounts counts() const { return heapSeamCounts(); }
    int64_t liveDelta() const { return static_cast<int64_t>(heapSeamCounts().live - liveAtStart); }
};

#endif
