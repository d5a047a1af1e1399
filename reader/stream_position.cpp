// SPDX-License-Identifier: MIT
// The tell and seek of the resume protocol.
#include "block_reader.h"
#include "checked.h"

namespace {

void seekHostFile(LocalFile *local, uint32_t offset) {
    HostFile *file = local->hostFile;
    file->seek(file, HOST_SEEK_FROM_START, offset);
}

// Points the reader `offset` bytes into the buffered block. An offset at or
// past blockCount (none at all, say) leaves bytesLeft at 0 or below: the next
// fetch yields -1, no stale byte.
void pointIntoBlock(BlockReader *reader, uint32_t offset) {
    reader->bytesLeft = static_cast<int16_t>(reader->blockCount - static_cast<int32_t>(offset));
    reader->nextByte = reader->bufferBase + offset;
}

} // namespace

int16_t VwStreamTell(LocalFile *, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedTell(proc) == CheckedGo::Stop)
        return STATUS_OK;
#endif
    proc->state.resume.savedPos = readerPosition(&proc->state.reader);
    return STATUS_OK;
}

// Moves the reader to savedPos, reusing the buffered block when the position
// lies inside it. The host file is positioned in either case, so that it
// stands where the next block read expects it.
int16_t VwStreamSeek(LocalFile *local, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedSeek(local, proc) == CheckedGo::Stop)
        return STATUS_OK;
#endif
    MP_CHECKED(CheckedHostCall hostFileCalls(proc, HostRoutine::FileSeek));
    BlockReader *reader = &proc->state.reader;
    // Without a buffer there is nothing to read into: a fresh block, a
    // failed open, or after close.
    if (!reader->bufferHeld)
        return STATUS_OK;

    uint32_t target = proc->state.resume.savedPos;
    uint32_t start = reader->windowEnd - READER_BLOCK_BYTES;
    if (start <= target && target < start + static_cast<uint32_t>(reader->blockCount)) {
        pointIntoBlock(reader, target - start);
        seekHostFile(local, reader->windowEnd);
        return STATUS_OK;
    }

    // Also after a read that delivered nothing: a restored position must
    // resume exactly, so the target's block is read again.
    reader->windowEnd = target & ~uint32_t{READER_BLOCK_BYTES - 1};
    seekHostFile(local, reader->windowEnd);
    readNextBlock(local, reader);
    pointIntoBlock(reader, target - (reader->windowEnd - READER_BLOCK_BYTES));
    return STATUS_OK;
}
