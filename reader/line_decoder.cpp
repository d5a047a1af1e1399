// Unpacking scan lines and handing them to the host, one break after each.
#include "block_reader.h"
#include "output_routines.h"

namespace {

// One packed line into lineBuf[0..71]. Every line starts afresh: no run,
// partial line or write index passes to the next, which is what lets the host
// resume at any line boundary from the reader position alone.
//
// A run that begins before byte 72 is decoded whole, and what it writes past
// byte 71 is dropped; the next line begins behind its last byte. Stored files
// rely on this, so it is not a bound to tighten. The run loop tests no bound:
// the longest run (258 copies begun at byte 71) ends at byte 328, well inside
// lineBuf.
void decodeLine(LocalFile *local, ProcBlock *proc) {
    BlockReader *reader = &proc->state.reader;
    uint8_t *line = proc->state.lineBuf;
    FetchCursor cursor = loadCursor(reader);
    unsigned written = 0;
    while (written < MACPAINT_LINE_BYTES) {
        int count = fetchByte(local, reader, cursor);
        if (static_cast<int8_t>(count) >= 0) {
            for (int i = 0; i <= count; i++)
                line[written++] = static_cast<uint8_t>(fetchByte(local, reader, cursor));
        } else {
            // 0x81-0xFF give 257 - c copies; 0x80 gives 129, which files in
            // the field rely on; the end of the data (-1) gives 258 copies of
            // 0xFF, so a cut-off file ends in lines of 0xFF bytes.
            unsigned copies = static_cast<uint16_t>(257 - static_cast<uint16_t>(count));
            uint8_t value = static_cast<uint8_t>(fetchByte(local, reader, cursor));
            for (unsigned i = 0; i < copies; i++)
                line[written++] = value;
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
