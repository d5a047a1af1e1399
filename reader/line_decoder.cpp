// SPDX-License-Identifier: MIT
// Unpacking scan lines and handing them to the host, one break after each.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stddef.h>
#include <string.h>

#include "block_reader.h"
#include "checked.h"
#include "output_routines.h"

namespace {

// The runs. Each begins with a count, and the count says what follows:
//   0x00 to 0x7F  a literal: the next count + 1 bytes, as they stand;
//   0x80 to 0xFF  a repeat: 257 - count copies of the next byte. So 0x80
//                 gives 129 copies; stored files rely on it, so it is not
//                 skipped as other packers skip it;
//   no byte left  a repeat of 258 copies of the next fetch, which is 0xFF
//                 too: a cut-off file ends in lines of 0xFF bytes.
inline bool isLiteral(unsigned count) {
    return count < 0x80;
}
inline unsigned literalBytes(unsigned count) {
    return count + 1;
}
inline unsigned repeatCopies(unsigned count) {
    return 257 - count;
}
constexpr unsigned kEndOfDataCopies = 258;

// A run that begins before byte 72 is decoded whole, and what it writes past
// byte 71 is dropped; the next line begins behind its last byte. Stored files
// rely on this, so it is not a bound to tighten. No run is bounded: the
// longest, 258 copies begun at byte 71, ends at byte 328, inside lineBuf.
static_assert(MACPAINT_LINE_BYTES - 1 + kEndOfDataCopies <= LINEBUF_BYTES, "every run fits in lineBuf");

// Runs taken straight from the block are copied and filled in 16-byte pieces:
// one piece for a run of up to 16 bytes, five for a longer one, which cover
// all of it that can fall before byte 72. What a piece writes behind its run
// is written again by the runs that follow, or lies behind byte 71. The four
// pieces more are placed out of the way, so that a short run goes straight
// through with the loop's one taken branch: how fast a processor takes
// several taken branches a run depends on where the code lies, and moved the
// decoder's time on short runs by three times from one build to the next.
constexpr size_t kPieceBytes = 16;
constexpr size_t kLongRunBytes = 5 * kPieceBytes;
static_assert(kLongRunBytes >= MACPAINT_LINE_BYTES, "five pieces cover the rest of any line");

// The most one run takes from the file: a count and 128 literal bytes. With
// that many bytes left in the block, a run lies in the block whatever its
// count, and so do the 80 bytes its pieces read behind the count.
constexpr int kLongestRunBytes = 1 + 128;
static_assert(1 + kLongRunBytes <= kLongestRunBytes, "a run's pieces read inside the longest run");

// The most one line takes from the file: 71 one-byte literals of two bytes
// each, then the longest run at byte 71. With that many bytes left in the
// block, the whole line lies in the block, and so do its pieces' reads: a run
// that begins at byte 71 or before begins at most 142 bytes into the line.
constexpr int kLongestLineBytes = (MACPAINT_LINE_BYTES - 1) * 2 + kLongestRunBytes;

// The counts of a literal and of a repeat that are the whole line, as
// packers store a line that does not compress and a blank line.
constexpr unsigned kWholeLineLiteral = MACPAINT_LINE_BYTES - 1;
constexpr unsigned kWholeLineRepeat = 257 - MACPAINT_LINE_BYTES;

// The line's first count, loaded apart from the loop over runs (through a
// copy of the line's first four bytes, which the block holds), so that the
// compiler does not fold the tests on it into that loop.
inline unsigned lineHead(const uint8_t *in) {
    uint32_t head;
    memcpy(&head, in, sizeof head);
    return head & 0xFF;
}

#if defined(__SSE2__)
inline void copyPiece(uint8_t *out, const uint8_t *in) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
}
#else
// Elsewhere (ARM) a piece is a fixed-size copy and fill, which the compiler
// makes one vector load and store.
inline void copyPiece(uint8_t *out, const uint8_t *in) {
    memcpy(out, in, kPieceBytes);
}
#endif

inline void copyRun(uint8_t *out, const uint8_t *in, unsigned bytes) {
    copyPiece(out, in);
    if (__builtin_expect(bytes > kPieceBytes, 0)) {
        copyPiece(out + 1 * kPieceBytes, in + 1 * kPieceBytes);
        copyPiece(out + 2 * kPieceBytes, in + 2 * kPieceBytes);
        copyPiece(out + 3 * kPieceBytes, in + 3 * kPieceBytes);
        copyPiece(out + 4 * kPieceBytes, in + 4 * kPieceBytes);
    }
}

#if defined(__SSE2__)
inline void fillRun(uint8_t *out, uint8_t value, unsigned copies) {
    __m128i piece = _mm_set1_epi8(static_cast<char>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), piece);
    if (__builtin_expect(copies > kPieceBytes, 0)) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 1 * kPieceBytes), piece);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * kPieceBytes), piece);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * kPieceBytes), piece);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * kPieceBytes), piece);
    }
}
#else
inline void fillRun(uint8_t *out, uint8_t value, unsigned copies) {
    memset(out, value, kPieceBytes);
    if (__builtin_expect(copies > kPieceBytes, 0)) {
        memset(out + kPieceBytes, value, 4 * kPieceBytes);
    }
}
#endif

// One run straight from the block, its count at in, stored from out on; the
// block holds at least kLongestRunBytes from in. Yields the next count's place.
inline const uint8_t *pieceRun(uint8_t *&out, const uint8_t *in) {
    unsigned count = in[0];
    if (isLiteral(count)) {
        copyRun(out, in + 1, literalBytes(count));
        out += literalBytes(count);
        return in + 1 + literalBytes(count);
    }
    fillRun(out, in[1], repeatCopies(count));
    out += repeatCopies(count);
    return in + 2;
}

// Literal bytes fetched one by one, as the host expects, except that those
// lying in the block are taken at once: a fetch with bytes left in the block
// only hands out the next one. In pieces when the block holds their reads.
void fetchLiteral(LocalFile *local, BlockReader *reader, FetchCursor &cursor, uint8_t *out, unsigned bytes) {
    while (bytes > 0) {
        if (cursor.left >= static_cast<int32_t>(kLongRunBytes) &&
            cursor.left >= static_cast<int32_t>(bytes)) {
            copyRun(out, cursor.next, bytes);
            cursor.next += bytes;
            cursor.left -= static_cast<int32_t>(bytes);
            return;
        }
        if (cursor.left > 0) {
            unsigned inBlock =
                bytes < static_cast<unsigned>(cursor.left) ? bytes : static_cast<unsigned>(cursor.left);
            memcpy(out, cursor.next, inBlock);
            cursor.next += inBlock;
            cursor.left -= static_cast<int32_t>(inBlock);
            out += inBlock;
            bytes -= inBlock;
        } else {
            *out++ = static_cast<uint8_t>(fetchByte(local, reader, cursor));
            bytes--;
        }
    }
}

// One run near the block's end or past the end of the data, with its count
// fetched, so that the block reads and the position come out as the host
// expects. A repeat fetches its value once, before it stores.
void fetchedRun(LocalFile *local, BlockReader *reader, FetchCursor &cursor, uint8_t *&out) {
    int count = fetchByte(local, reader, cursor);
    if (count == FETCH_END) {
        uint8_t value = static_cast<uint8_t>(fetchByte(local, reader, cursor));
        memset(out, value, kEndOfDataCopies);
        out += kEndOfDataCopies;
    } else if (isLiteral(static_cast<unsigned>(count))) {
        fetchLiteral(local, reader, cursor, out, literalBytes(static_cast<unsigned>(count)));
        out += literalBytes(static_cast<unsigned>(count));
    } else {
        uint8_t value = static_cast<uint8_t>(fetchByte(local, reader, cursor));
        fillRun(out, value, repeatCopies(static_cast<unsigned>(count)));
        out += repeatCopies(static_cast<unsigned>(count));
    }
}

// Out of line, so that the compiler cannot see that it yields what the test
// before it compared, and keeps the test.
__attribute__((noinline, cold)) FetchCursor reloadCursor(const BlockReader *reader) {
    return loadCursor(reader);
}

// One packed line into lineBuf[0..71]. Every line starts afresh: no run,
// partial line or write index passes to the next, which is what lets the host
// resume at any line boundary from the reader position alone.
//
// Each run is taken in the cheapest way that leaves the reader exactly where
// fetching it byte by byte would, and reads no byte the host did not deliver:
// most lines lie well inside the block and go in pieces without a test per
// run (decodeInBlock); near the block's end each run goes in pieces while the
// block holds the longest run, and otherwise with its count fetched
// (decodeNearBlockEnd). Well inside the block, lines that are one whole run
// go apart, in rows (deliverBlankLines, deliverLiteralLines).
inline void decodeInBlock(ProcBlock *proc, FetchCursor &cursor) {
    uint8_t *out = proc->state.lineBuf;
    uint8_t *const lineEnd = out + MACPAINT_LINE_BYTES;
    const uint8_t *in = cursor.next;
    do
        in = pieceRun(out, in);
    while (out < lineEnd);
    cursor.left -= static_cast<int32_t>(in - cursor.next);
    cursor.next = in;
}

void decodeNearBlockEnd(LocalFile *local, ProcBlock *proc, FetchCursor &cursor) {
    BlockReader *reader = &proc->state.reader;
    uint8_t *out = proc->state.lineBuf;
    uint8_t *const lineEnd = out + MACPAINT_LINE_BYTES;
    while (out < lineEnd) {
        if (cursor.left >= kLongestRunBytes) {
            const uint8_t *in = pieceRun(out, cursor.next);
            cursor.left -= static_cast<int32_t>(in - cursor.next);
            cursor.next = in;
        } else {
            fetchedRun(local, reader, cursor, out);
        }
    }
}

// The read ends with the counter just lowered: at 0 the last line has gone
// and gets the end break; at 0xFFFF a routine had left no lines to deliver,
// and the counter goes back to 0 with no call.
__attribute__((noinline, cold)) bool endOfLines(ProcBlock *proc) {
    ResumeRecord *resume = &proc->state.resume;
    if (resume->linesLeft == 0)
        callBreak(proc, BREAK_END);
    else
        resume->linesLeft = 0; // it stood at 0 and went round
    return false;
}

// Hands the finished line to the host and calls the break routine after it.
// Yields false when the read ends there; otherwise the cursor stands where
// the routines left the reader. Inlined in each loop over lines. The ends of
// a read are marked as rare as they are: at the default odds GCC laid the
// break call, or going on after it, out of the way, a taken branch or two
// more on every line.
__attribute__((always_inline)) inline bool deliverLine(ProcBlock *proc, FetchCursor &cursor) {
    ResumeRecord *resume = &proc->state.resume;
    BlockReader *reader = &proc->state.reader;
    storeCursor(reader, cursor);
    callScanLine(proc);
    // The scan-line routine, or the host file's read while the line was
    // fetched, may have restored a record with no lines left or opened the
    // block anew, and the counter then goes round from 0. One test after the
    // count serves that and the last line; a test before the count cost the
    // rows of blank lines a tenth more. The answer after the end break is not
    // looked at.
    uint16_t left = --resume->linesLeft;
    if (__builtin_expect_with_probability(static_cast<uint16_t>(left + 1) <= 1, 1, 0.001))
        return endOfLines(proc);
    if (__builtin_expect_with_probability(callBreak(proc, BREAK_LINE) != 0, 1, 0.001))
        return false;
    // The routine may have restored a record with no lines left, opened the
    // block anew or read it to the end; going on would wrap the counter as
    // the check at the entry does not let it.
    if (__builtin_expect_with_probability(resume->linesLeft == 0, 1, 0.001))
        return false;
    // The routines may have moved the reader. nextByte is taken back from the
    // block only when they did, so that the next line's first count does not
    // wait for this line's store to come back from memory; no address
    // depends on bytesLeft, which is simply read again.
    if (__builtin_expect(reader->nextByte != cursor.next, 0))
        cursor = reloadCursor(reader);
    cursor.left = reader->bytesLeft;
    return true;
}

// Rows of lines that are one whole run: blank lines, one 72-byte repeat, as
// a picture's margins come, and lines that do not compress, one 72-byte
// literal. Such a line costs little else than its calls, so a row of them
// goes round a loop of its own, one taken branch a line, and not to the
// line's own code and back. Each loop goes on while the block holds what the
// next line reads: a repeat's count and value, a literal's pieces. Yield
// false when the read ends.
inline bool deliverBlankLines(ProcBlock *proc, FetchCursor &cursor) {
    do {
        fillRun(proc->state.lineBuf, cursor.next[1], MACPAINT_LINE_BYTES);
        cursor.next += 2;
        cursor.left -= 2;
        if (!deliverLine(proc, cursor))
            return false;
    } while (cursor.left >= 2 && cursor.next[0] == kWholeLineRepeat);
    return true;
}

inline bool deliverLiteralLines(ProcBlock *proc, FetchCursor &cursor) {
    constexpr int32_t kPiecesRead = 1 + kLongRunBytes;
    do {
        copyRun(proc->state.lineBuf, cursor.next + 1, MACPAINT_LINE_BYTES);
        cursor.next += 1 + MACPAINT_LINE_BYTES;
        cursor.left -= 1 + MACPAINT_LINE_BYTES;
        if (!deliverLine(proc, cursor))
            return false;
    } while (cursor.left >= kPiecesRead && cursor.next[0] == kWholeLineLiteral);
    return true;
}

} // namespace

// Delivers lines until the break routine answers non-zero after a line, the
// last line has gone, or a routine has left no lines to deliver. While the
// break routine runs, linesLeft counts only the lines to come and the reader
// stands at the next line's first byte, so a position recorded there resumes
// at the next line.
int16_t VwStreamRead(LocalFile *local, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedRead(local, proc) == CheckedGo::Stop)
        return STATUS_OK;
#endif
    ResumeRecord *resume = &proc->state.resume;
    // After the end break, or with no section announced, there is nothing to
    // deliver; decoding on would wrap the counter and run far past the image.
    if (resume->linesLeft == 0)
        return STATUS_OK;
    FetchCursor cursor = loadCursor(&proc->state.reader);
    for (;;) {
        if (__builtin_expect(cursor.left >= kLongestLineBytes, 1)) {
            unsigned head = lineHead(cursor.next);
            if (head == kWholeLineRepeat) {
                if (!deliverBlankLines(proc, cursor))
                    return STATUS_OK;
                continue;
            }
            if (head == kWholeLineLiteral) {
                if (!deliverLiteralLines(proc, cursor))
                    return STATUS_OK;
                continue;
            }
            decodeInBlock(proc, cursor);
        } else {
            decodeNearBlockEnd(local, proc, cursor);
        }
        if (!deliverLine(proc, cursor))
            return STATUS_OK;
    }
}
