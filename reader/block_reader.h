/* SPDX-License-Identifier: MIT */
// The block reader: single bytes from the host file, read in 4096-byte
// blocks into the block buffer. The end of the data is the value -1, never
// an error.
#ifndef MACPAINT_BLOCK_READER_H
#define MACPAINT_BLOCK_READER_H

#include "checked.h"
#include "macpaint.h"

#define READER_BLOCK_BYTES 4096
#define BLOCK_BUFFER_BYTES 4106 /* 4096 used; the host expects the same request */
#define FETCH_END          (-1)

// A working copy of nextByte and bytesLeft that the decoder keeps in
// registers. Stores into lineBuf may alias the proc block, so fields left in
// the block would be reloaded after every one of them.
struct FetchCursor {
    const uint8_t *next;
    int32_t left;
};

inline FetchCursor loadCursor(const BlockReader *reader) {
    return FetchCursor{reader->nextByte, reader->bytesLeft};
}

// Must run before every call that leaves the decoder: the host may call
// VwStreamTell from inside the break routine.
inline void storeCursor(BlockReader *reader, FetchCursor cursor) {
    reader->nextByte = cursor.next;
    reader->bytesLeft = static_cast<int16_t>(cursor.left);
}

// The host reports its count in 32 bits. More than was asked for cannot have
// fit in the buffer; such a count is taken as a full block so that the reader
// never runs past its buffer. Otherwise the count is at most 4096 and fits.
inline int16_t deliveredBlockCount(uint32_t delivered) {
    return delivered > READER_BLOCK_BYTES ? int16_t{READER_BLOCK_BYTES} : static_cast<int16_t>(delivered);
}

// Reads the block that ends at windowEnd + 4096 from wherever the host file
// stands, and makes it the buffered one. Here so that the fetch's rare path
// and the seek each have it inline.
inline void readNextBlock(LocalFile *local, BlockReader *reader) {
    HostFile *file = local->hostFile;
    reader->windowEnd += READER_BLOCK_BYTES;
    uint32_t delivered = 0;
    {
        MP_CHECKED(CheckedHostCall hostFileCall(checkedProcOfReader(reader), HostRoutine::FileRead));
        file->read(file, reader->bufferBase, READER_BLOCK_BYTES, &delivered);
    }
    MP_CHECKED(checkedDelivered(delivered, READER_BLOCK_BYTES));
    reader->blockCount = deliveredBlockCount(delivered);
}

// The rare path of fetchByte: the buffered block is used up. Reads the next
// block when the last one was full; yields its first byte, or -1.
int fetchFromNextBlock(LocalFile *local, BlockReader *reader);

// Yields the next byte, 0 to 255, or -1 once no byte is left; every call
// moves the reader position on by one.
inline int fetchByte(LocalFile *local, BlockReader *reader, FetchCursor &cursor) {
    if (cursor.left > 0) {
        cursor.left--;
        return *cursor.next++;
    }
    storeCursor(reader, cursor);
    int value = fetchFromNextBlock(local, reader);
    cursor = loadCursor(reader);
    return value;
}

// The file offset of the byte the next fetch delivers; past the end of the
// data, the end plus the fetches made there. Wraps modulo 2^32.
inline uint32_t readerPosition(const BlockReader *reader) {
    int32_t inBlock = int32_t{reader->blockCount} - int32_t{reader->bytesLeft};
    return static_cast<uint32_t>(inBlock) + (reader->windowEnd - READER_BLOCK_BYTES);
}

#endif
