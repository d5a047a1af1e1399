// SPDX-License-Identifier: MIT
// Opening a document (the type check, the reset, the block buffer, the
// host's filter info, and the skip past the file's headers) and closing it.
#include <string.h>

#include "block_reader.h"
#include "checked.h"
#include "narrow_arguments.h"
#include "platform.h"

namespace {

constexpr uint32_t kFilterInfoKind = 4;
constexpr uint32_t kFilterInfoVersion = 0x00030100;
constexpr char kDisplayName[] = "Macintosh Paint";
static_assert(sizeof kDisplayName == sizeof(FilterInfo::displayName), "name and NUL fill 16 bytes");

constexpr int kMacBinaryTypeOffset = 65;
constexpr int kMacBinaryHeaderBytes = 128;
constexpr int kMacPaintHeaderBytes = 512;

// The host promises no alignment for its record.
void fillFilterInfo(FilterInfo *info) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(info);
    memcpy(bytes + offsetof(FilterInfo, hostDef0), &kFilterInfoKind, sizeof kFilterInfoKind);
    memcpy(bytes + offsetof(FilterInfo, hostDef4), &kFilterInfoVersion, sizeof kFilterInfoVersion);
    memcpy(bytes + offsetof(FilterInfo, displayName), kDisplayName, sizeof kDisplayName);
}

// Bytes that lie in the buffered block are stepped over at once; the rest go
// through the fetch, which reads the next block and counts fetches past the
// end exactly as the decoder's fetches do.
void skipBytes(LocalFile *local, BlockReader *reader, FetchCursor &cursor, int count) {
    if (cursor.left >= count) {
        cursor.next += count;
        cursor.left -= count;
        return;
    }
    for (int i = 0; i < count; i++)
        fetchByte(local, reader, cursor);
}

// A MacBinary header is recognised by one byte: 'P' where its file type field
// begins. Files in the field rely on exactly this test, so no other byte of
// either header is compared, and a plain file with 'P' there loses 128 bytes.
void skipHeaders(LocalFile *local, BlockReader *reader) {
    FetchCursor cursor = loadCursor(reader);
    skipBytes(local, reader, cursor, kMacBinaryTypeOffset);
    if (fetchByte(local, reader, cursor) == 'P')
        skipBytes(local, reader, cursor, kMacBinaryHeaderBytes);
    skipBytes(local, reader, cursor, kMacPaintHeaderBytes - kMacBinaryTypeOffset - 1);
    storeCursor(reader, cursor);
}

} // namespace

// The host file stands at its start; the reader counts that place as offset 0.
int16_t VwStreamOpen(LocalFile *local, uint16_t hostTypeId, void *, FilterInfo *info, ProcBlock *proc) {
    if (unsignedArgument(hostTypeId) != FILEID_MACPAINT)
        return STATUS_WRONGTYPE;
#if defined(MACPAINT_CHECKED)
    if (checkedOpen(local, info, proc) == CheckedGo::Stop)
        return STATUS_WRONGTYPE; // not opened
#endif

    memset(&proc->state, 0, READING_STATE_BYTES);
    BlockReader *reader = &proc->state.reader;
    reader->bufferAlloc = static_cast<uint8_t *>(platformAlloc(BLOCK_BUFFER_BYTES));
    if (!reader->bufferAlloc)
        return STATUS_NOMEMORY;
    MP_CHECKED(checkedOpened(proc));
    reader->bufferHeld = 1;
    reader->bufferBase = reader->bufferAlloc;
    reader->nextByte = reader->bufferBase;
    reader->windowEnd = 0;
    reader->bytesLeft = 0;
    reader->blockCount = READER_BLOCK_BYTES; // so the first fetch reads block 0

    fillFilterInfo(info);
    skipHeaders(local, reader);
    return STATUS_OK;
}

// Leaves nothing that a stray fetch, tell or seek after the close could
// follow into the released buffer: no bytes left, no block to read into, and
// the position where it stood.
void VwStreamClose(LocalFile *, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedClose(proc) == CheckedGo::Stop)
        return;
#endif
    BlockReader *reader = &proc->state.reader;
    if (!reader->bufferHeld)
        return;
    platformFree(reader->bufferAlloc);
    reader->bufferHeld = 0;
    uint32_t position = readerPosition(reader);
    reader->blockCount = 0;
    reader->bytesLeft = 0;
    reader->windowEnd = position + READER_BLOCK_BYTES;
    reader->bufferAlloc = nullptr;
    reader->bufferBase = nullptr;
    reader->nextByte = nullptr;
}
