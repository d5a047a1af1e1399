// SPDX-License-Identifier: MIT
// The block reader's rare path: the first fetch from the next block.
#include "block_reader.h"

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
