// SPDX-License-Identifier: MIT
// The block reader's rare paths, and the tell and seek of the resume protocol.
#include "block_reader.h"

namespace {

// The host reports its count in 32 bits. More than was asked for cannot have
// fit in the buffer; such a count is taken as a full block so that the reader
// never runs past its buffer. Otherwise the count is at most 4096 and fits.
int16_t deliveredBlockCount(uint32_t delivered) {
    return delivered > READER_BLOCK_BYTES ? int16_t{READER_BLOCK_BYTES} : static_cast<int16_t>(delivered);
}

// Reads the block that ends at windowEnd + 4096 from wherever the host file
// stands, and makes it the buffered one.
void readNextBlock(LocalFile *local, BlockReader *reader) {
    HostFile *file = local->hostFile;
    reader->windowEnd += READER_BLOCK_BYTES;
    uint32_t delivered = 0;
    file->read(file, reader->bufferBase, READER_BLOCK_BYTES, &delivered);
    reader->blockCount = deliveredBlockCount(delivered);
}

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

__attribute__((noinline, cold)) int fetchFromNextBlock(LocalFile *local, BlockReader *reader) {
    // Past the end every fetch still counts, down to the floor of the 16-bit
    // field; from there on the position simply stops growing.
    if (reader->bytesLeft > INT16_MIN)
        reader->bytesLeft--;
    if (reader->blockCount < READER_BLOCK_BYTES)
        return FETCH_END;
    readNextBlock(local, reader);
    if (reader->blockCount <= 0)
        return FETCH_END;
    reader->bytesLeft = static_cast<int16_t>(reader->blockCount - 1);
    reader->nextByte = reader->bufferBase + 1;
    return reader->bufferBase[0];
}

int16_t VwStreamTell(LocalFile *, ProcBlock *proc) {
    proc->state.resume.savedPos = readerPosition(&proc->state.reader);
    return STATUS_OK;
}

// Moves the reader to savedPos, reusing the buffered block when the position
// lies inside it. The host file is positioned in either case, so that it
// stands where the next block read expects it.
int16_t VwStreamSeek(LocalFile *local, ProcBlock *proc) {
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
