// SPDX-License-Identifier: MIT
// The block reader's rare paths: the next block's read and its first fetch.
#include "block_reader.h"

namespace {

// The host reports its count in 32 bits. More than was asked for cannot have
// fit in the buffer; such a count is taken as a full block so that the reader
// never runs past its buffer. Otherwise the count is at most 4096 and fits.
int16_t deliveredBlockCount(uint32_t delivered) {
    return delivered > READER_BLOCK_BYTES ? int16_t{READER_BLOCK_BYTES} : static_cast<int16_t>(delivered);
}

} // namespace

void readNextBlock(LocalFile *local, BlockReader *reader) {
    HostFile *file = local->hostFile;
    reader->windowEnd += READER_BLOCK_BYTES;
    uint32_t delivered = 0;
    file->read(file, reader->bufferBase, READER_BLOCK_BYTES, &delivered);
    reader->blockCount = deliveredBlockCount(delivered);
}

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
