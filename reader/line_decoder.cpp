// Unpacking scan lines and handing them to the host, one break after each.
#include <string.h>

#include "block_reader.h"
#include "output_routines.h"

namespace {

// The longest stretch one run takes from the file: a count and 128 literal
// bytes. With this many bytes left in the buffered block, a whole run is
// decoded straight from the block: none of its fetches would have reached the
// block's end, so the reader ends where byte-at-a-time fetching leaves it, and
// no byte the host did not deliver is read.
constexpr int kLongestRunBytes = 1 + 128;

// Runs are copied and filled in fixed sizes, which write past the run's end:
// 16 bytes for a short run, 128 (a literal) or 129 (a repeat) for a longer
// one; a repeat met near the block's end fills 129, or 258 when the end of
// the data stood for its count. Bytes behind the run within the line are
// written again by the runs that follow; those behind byte 71 are never handed
// over. The farthest write, 258 bytes from byte 71, ends at byte 328, as the
// longest run does.
constexpr unsigned kShortRunBytes = 16;
constexpr unsigned kRunCopyBytes = 128;
constexpr unsigned kRunFillBytes = 129;
constexpr unsigned kLongestFillBytes = 258;
static_assert(MACPAINT_LINE_BYTES - 1 + kLongestFillBytes <= LINEBUF_BYTES, "every fill fits in lineBuf");

// One packed line into lineBuf[0..71]. Every line starts afresh: no run,
// partial line or write index passes to the next, which is what lets the host
// resume at any line boundary from the reader position alone.
//
// A run that begins before byte 72 is decoded whole, and what it writes past
// byte 71 is dropped; the next line begins behind its last byte. Stored files
// rely on this, so it is not a bound to tighten. The run loop tests no bound:
// the longest run (258 copies begun at byte 71) ends at byte 328, well inside
// lineBuf.
//
// A run whose bytes all lie in the buffered block is copied or filled in one
// go; near the block's end and past the end of the data the byte fetch
// decides, exactly as for every byte before.
void decodeLine(LocalFile *local, ProcBlock *proc) {
    BlockReader *reader = &proc->state.reader;
    uint8_t *line = proc->state.lineBuf;
    FetchCursor cursor = loadCursor(reader);
    unsigned written = 0;
    while (written < MACPAINT_LINE_BYTES) {
        if (cursor.left >= kLongestRunBytes) {
            unsigned count = cursor.next[0];
            if (count < 0x80) {
                // Most literals are short: one 16-byte copy, the rest only
                // when the run is longer.
                memcpy(line + written, cursor.next + 1, kShortRunBytes);
                if (count >= kShortRunBytes)
                    memcpy(line + written + kShortRunBytes, cursor.next + 1 + kShortRunBytes,
                           kRunCopyBytes - kShortRunBytes);
                written += count + 1;
                cursor.next += count + 2;
                cursor.left -= static_cast<int32_t>(count + 2);
            } else {
                // 0x80 gives 129 copies, which files in the field rely on.
                uint8_t value = cursor.next[1];
                memset(line + written, value, kShortRunBytes);
                if (257 - count > kShortRunBytes)
                    memset(line + written + kShortRunBytes, value, kRunFillBytes - kShortRunBytes);
                written += 257 - count;
                cursor.next += 2;
                cursor.left -= 2;
            }
            continue;
        }
        int count = fetchByte(local, reader, cursor);
        if (static_cast<int8_t>(count) >= 0) {
            for (int i = 0; i <= count; i++)
                line[written++] = static_cast<uint8_t>(fetchByte(local, reader, cursor));
        } else {
            // 0x81-0xFF give 257 - c copies; 0x80 gives 129, which files in
            // the field rely on; the end of the data (-1) gives 258 copies of
            // 0xFF, so a cut-off file ends in lines of 0xFF bytes. Once the
            // value is fetched the fill no longer touches the reader.
            unsigned copies = static_cast<uint16_t>(257 - static_cast<uint16_t>(count));
            uint8_t value = static_cast<uint8_t>(fetchByte(local, reader, cursor));
            if (copies <= kRunFillBytes)
                memset(line + written, value, kRunFillBytes);
            else
                memset(line + written, value, kLongestFillBytes);
            written += copies;
        }
    }
    storeCursor(reader, cursor);
}

} // namespace

// Delivers lines until the break routine answers non-zero after a line or the
// last line has gone. While the break routine runs, linesLeft counts only the
// lines to come and the reader stands at the next line's first byte, so a
// position recorded there resumes at the next line.
int16_t VwStreamRead(LocalFile *local, ProcBlock *proc) {
    ResumeRecord *resume = &proc->state.resume;
    // After the end break, or with no section announced, there is nothing to
    // deliver; decoding on would wrap the counter and run far past the image.
    if (resume->linesLeft == 0)
        return STATUS_OK;
    for (;;) {
        decodeLine(local, proc);
        callScanLine(proc);
        resume->linesLeft--;
        if (resume->linesLeft == 0) {
            callBreak(proc, BREAK_END);
            return STATUS_OK;
        }
        if (callBreak(proc, BREAK_LINE) != 0)
            return STATUS_OK;
    }
}
