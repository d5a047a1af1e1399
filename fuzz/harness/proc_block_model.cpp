// SPDX-License-Identifier: MIT
#include "proc_block_model.h"

#include <cstddef>
#include <cstring>

#include "harness_check.h"
#include "heap_seam.h"

namespace {

constexpr size_t kBlockBufferBytes = 4106;
// The bytes a run may spill into, which the model does not keep.
constexpr size_t kLineAt = offsetof(ProcBlock, state) + offsetof(ReadingState, lineBuf);
constexpr size_t kSpillAt = kLineAt + 72;   // runs may spill behind byte 71...
constexpr size_t kSpillEnd = kLineAt + 329; // ...never behind byte 328

const uint8_t *bytesOf(const ProcBlock &block) {
    return reinterpret_cast<const uint8_t *>(&block);
}

} // namespace

void ProcBlockModel::reset(ProcBlock *self) {
    memset(&expected, 0, sizeof expected);
    expected.selfPtr = self;
}

// The reader's fields as the reference has them, set in the image; the
// buffer pointers, once checked against the live buffer, taken from the block.
void ProcBlockModel::takeReader(const ProcBlock &have, const ReferenceReader &reference, const char *step) {
    BlockReader &r = expected.state.reader;
    r.blockCount = static_cast<int16_t>(reference.count);
    r.windowEnd = reference.end;
    r.bufferHeld = reference.held ? 1 : 0;
    r.bytesLeft = static_cast<int16_t>(reference.left);
    const BlockReader &h = have.state.reader;
    if (reference.held) {
        CHECK(h.bufferAlloc && h.bufferBase == h.bufferAlloc, "%s: block buffer pointers disagree", step);
        CHECK(heapSeamLiveBytes(h.bufferAlloc) == kBlockBufferBytes,
              "%s: block buffer is not a live %zu-byte allocation", step, kBlockBufferBytes);
        CHECK(h.nextByte == h.bufferBase + reference.at, "%s: nextByte at buffer offset %td, reference at %u",
              step, h.nextByte - h.bufferBase, reference.at);
        r.bufferAlloc = h.bufferAlloc;
        r.bufferBase = h.bufferBase;
        r.nextByte = h.nextByte;
    } else {
        r.bufferAlloc = nullptr; // no pointer into a buffer that is not held
        r.bufferBase = nullptr;
        r.nextByte = nullptr;
    }
}

// Compares the block in place, on both sides of the spill bytes; only a
// difference builds the whole image, to name its first byte.
void ProcBlockModel::verify(const ProcBlock &have, const ReferenceReader &reference, const char *step) {
    takeReader(have, reference, step);
    const uint8_t *hb = bytesOf(have), *eb = bytesOf(expected);
    if (memcmp(hb, eb, kSpillAt) == 0 &&
        memcmp(hb + kSpillEnd, eb + kSpillEnd, sizeof(ProcBlock) - kSpillEnd) == 0)
        return;
    uint8_t want[sizeof(ProcBlock)];
    memcpy(want, eb, sizeof want);
    memcpy(want + kSpillAt, hb + kSpillAt, kSpillEnd - kSpillAt);
    for (size_t i = 0; i < sizeof want; i++)
        CHECK(hb[i] == want[i], "%s: proc block byte %zu is 0x%02x, the host expects 0x%02x", step, i, hb[i],
              want[i]);
}
