// SPDX-License-Identifier: MIT
// The host's output routines: what each checks of the module's call, and the
// host's action from inside it, which the script's next byte picks. Each form
// comes twice, A and B, so that the harness sees which of two registered
// routines the module calls; the harness is reached through gHarness.
#include <cstring>

#include "harness.h"
#include "host_operations.h"

namespace {

void afterCall(Harness &h, uint8_t b) {
    h.sync();
    host_operations::actInsideRoutine(h, b);
}

uint16_t onBreak(Registered r, uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    bool end = code == BREAK_END;
    CHECK(code == BREAK_END || code == BREAK_LINE, "%s: break code %u", h.step, code);
    h.expect(end ? kBreakEndCall : kBreakLineCall, r);
    CHECK(zero == 0, "%s: the break routine's second argument is %u", h.step, zero);
    h.checkUsers(user1, user2);
    uint8_t b = h.script.byte();
    afterCall(h, b);
    // Answers with only the upper byte set must pause as well.
    uint16_t answer = (b & kAnsPause) ? ((b & kAnsHighByte) ? 0x100 : 1) : 0;
    host_operations::stopAtBreak(h);
    if (h.stopping)
        answer = 1;
    if (!end)
        h.breakAnswer = answer;
    h.note("answer %u", answer);
    return answer;
}

void onSectionKind(Registered r, uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1,
                   uint64_t user2) {
    Harness &h = *gHarness;
    h.expect(kSectionKindCall, r);
    CHECK(kind == SECTIONKIND_IMAGE && zero1 == 0 && zero2 == 0, "%s: section kind arguments", h.step);
    h.checkUsers(user1, user2);
    afterCall(h, h.script.byte());
}

void onImageHeader(Registered r, const ImageHeader *header, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    h.expect(kImageHeaderCall, r);
    CHECK(header == &h.proc->state.imageHeader, "%s: the image header is not the proc block's", h.step);
    CHECK(memcmp(header, kImageHeaderBytes, 52) == 0, "%s: image header bytes", h.step);
    h.checkUsers(user1, user2);
    afterCall(h, h.script.byte());
}

void onScanLine(Registered r, const uint8_t *line, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    h.expect(kScanLineCall, r);
    CHECK(line == h.proc->state.lineBuf, "%s: the scan line is not lineBuf", h.step);
    if (memcmp(line, h.expectedLine, 72) != 0)
        for (int i = 0; i < 72; i++)
            CHECK(line[i] == h.expectedLine[i], "%s: line %zu byte %d is 0x%02x, the reference gives 0x%02x",
                  h.step, h.linesDecoded, i, line[i], h.expectedLine[i]);
    h.checkUsers(user1, user2);
    host_operations::stopAtScanLine(h);
    afterCall(h, h.script.byte());
}

// The trampolines, one per form and letter, in the calling forms the module uses.
template <Registered R> uint16_t breakRoutine(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    return onBreak(R, code, zero, user1, user2);
}

template <Registered R>
void sectionKindRoutine(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    onSectionKind(R, kind, zero1, zero2, user1, user2);
}

template <Registered R> void imageHeaderRoutine(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    onImageHeader(R, header, user1, user2);
}

template <Registered R> void scanLineRoutine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    onScanLine(R, line, user1, user2);
}

template <Registered R> SoRtn routineOf(CalledRoutine which) {
    switch (which) {
    case kBreakRoutine:
        return reinterpret_cast<SoRtn>(breakRoutine<R>);
    case kSectionKindRoutine:
        return reinterpret_cast<SoRtn>(sectionKindRoutine<R>);
    case kImageHeaderRoutine:
        return reinterpret_cast<SoRtn>(imageHeaderRoutine<R>);
    default:
        return reinterpret_cast<SoRtn>(scanLineRoutine<R>);
    }
}

} // namespace

SoRtn ownRoutine(CalledRoutine which, Registered r) {
    return r == kOwnRoutineA ? routineOf<kOwnRoutineA>(which) : routineOf<kOwnRoutineB>(which);
}

void neverCalledRoutine(void) {
    fail("the module called an output routine it has no use for");
}
