/*
 * Compares a live proc block byte for byte with the image the host expects and stops at the first
 * byte that differs. The image starts as zeros plus the block's own address, and each comparison
 * completes a copy of it with the reader state of the reference. Buffer addresses cannot be
 * predicted, so they are checked against each other and the reference offset first, then copied
 * from the live block.
 */
#include "proc_block_model.h"

#include <cstring>

#include "harness_check.h"
#include "heap_seam.h"

namespace {

constexpr size_t kBlockBufferBytes = 4106;

} // namespace

void ProcBlockModel::reset(ProcBlock *self) {
    memset(&expected, 0, sizeof expected);
    expected.selfPtr = self;
}

void ProcBlockModel::verify(const ProcBlock &have, const ReferenceReader &reference, const char *step) const {
    ProcBlock want;
    // memcpy carries padding bytes over as well, which the memcmp below also compares.
    memcpy(&want, &expected, sizeof want);
    BlockReader &r = want.state.reader;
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
    // Runs may spill behind byte 71, never behind byte 328.
    memcpy(want.state.lineBuf + 72, have.state.lineBuf + 72, 329 - 72);
    // The loop below runs after a mismatch, to name the byte.
    if (memcmp(&have, &want, sizeof want) == 0)
        return;
    const uint8_t *hb = reinterpret_cast<const uint8_t *>(&have);
    const uint8_t *wb = reinterpret_cast<const uint8_t *>(&want);
    for (size_t i = 0; i < sizeof want; i++)
        CHECK(hb[i] == wb[i], "%s: proc block byte %zu is 0x%02x, the host expects 0x%02x", step, i, hb[i],
              wb[i]);
}
