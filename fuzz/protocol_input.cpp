// SPDX-License-Identifier: MIT
#include "protocol_input.h"

namespace protocol_input {

namespace {

// The host's state as far as it decides which script byte is read next:
// which routines answer, how many lines are left, where the line cap stands.
class Walker {
  public:
    Walker(const uint8_t *bytes, size_t size) {
        script_.bytes = bytes;
        script_.size = size;
    }

    // Good for one call per object, since the token list, the line counts and the slots all carry
    // on from where the last step left them.
    Walk run() {
        lineCap_ = readScriptHead(script_).lineCap;
        walk_.tokens.push_back({Token::Head, 0, static_cast<uint32_t>(script_.at), kOpRead, 0, false, {}});
        // The harness's set-up: a fresh block, every routine its own, an
        // open document and its section.
        for (Registered &r : registered_)
            r = kOwnRoutineA;
        held_ = true;
        section();
        while (!script_.done()) {
            State before = state();
            ScriptOperation operation = readOperation(script_);
            // Pushed before the operation runs, so its token precedes those of the answers it
            // draws.
            walk_.tokens.push_back({Token::Operation, static_cast<uint32_t>(operation.offset),
                                    static_cast<uint32_t>(script_.at - operation.offset), operation.op, 0,
                                    false, before});
            runOperation(operation);
        }
        walk_.endsAtOperation = !script_.overran;
        walk_.end = state();
        return walk_;
    }

  private:
    // Bit r is set while routine r is one of the host's own. With only routines 0 and 2 own, the
    // mask is 1 | 4 = 5; empty and null routines both leave their bit clear.
    State state() const {
        uint8_t answering = 0;
        for (int r = 0; r < kCalledRoutines; r++)
            if (isOwnRoutine(registered_[r]))
                answering |= static_cast<uint8_t>(1u << r);
        return {linesLeft_, answering};
    }

    // Whether the script still has bytes is asked before reading, because the read moves the
    // position. Past the end the byte is still acted on but gets no token. The token's state is
    // the one after the byte has taken effect.
    uint8_t answer(CalledRoutine routine, bool breakAtLine) {
        size_t start = script_.at;
        bool inScript = !script_.done();
        uint8_t b = script_.byte();
        actInside(b);
        if (inScript)
            walk_.tokens.push_back(
                {Token::Answer, static_cast<uint32_t>(start), 1, kOpRead, routine, breakAtLine, state()});
        return b;
    }

    // A null routine registers the empty one.
    void setCalled(CalledRoutine which, Registered r) {
        registered_[which] = r == kNullRoutine ? kEmptyRoutine : r;
    }

    void actInside(uint8_t b) {
        Registered r = registeredOf(b);
        switch (insideActionOf(b)) {
        case kAnsRecord:
            if (b & kAnsRestores)
                linesLeft_ = slots_[answerSlot(b)];
            else
                slots_[answerSlot(b)] = linesLeft_;
            break;
        case kAnsSetScanLine:
        case kAnsSetBreak: {
            CalledRoutine which = insideActionOf(b) == kAnsSetScanLine ? kScanLineRoutine : kBreakRoutine;
            CalledRoutine other = which == kScanLineRoutine ? kBreakRoutine : kScanLineRoutine;
            // With neither line routine answering, a count above the picture's height is not
            // allowed to stand, so the routine being set is forced to an own one.
            if (!isOwnRoutine(r) && !isOwnRoutine(registered_[other]) && linesLeft_ > kPictureLines)
                r = kOwnRoutineA;
            setCalled(which, r);
            break;
        }
        case kAnsSetKindOrImage:
            setCalled((b & kAnsSectionKind) ? kSectionKindRoutine : kImageHeaderRoutine, r);
            break;
        default:
            break;
        }
    }

    // The count is reset before the answers, so a slot restored by an answer survives. The second
    // test comes after the first answer, which may have just changed the image header routine.
    void section() {
        linesLeft_ = kPictureLines;
        if (isOwnRoutine(registered_[kSectionKindRoutine]))
            answer(kSectionKindRoutine, false);
        if (isOwnRoutine(registered_[kImageHeaderRoutine]))
            answer(kImageHeaderRoutine, false);
    }

    void read() {
        if (!isOwnRoutine(registered_[kBreakRoutine]) && !isOwnRoutine(registered_[kScanLineRoutine]) &&
            linesLeft_ > kPictureLines)
            linesLeft_ = kPictureLines;
        if (linesLeft_ == 0)
            return;
        for (;;) {
            // Counts across all reads of the script, not per read.
            lines_++;
            if (isOwnRoutine(registered_[kScanLineRoutine])) {
                // At the cap a break routine is put in place if none answers, so that the read has
                // a point at which to stop. This comes before the scan line answer, which may
                // still replace it.
                if (lines_ >= lineCap_ && !stopping_) {
                    stopping_ = true;
                    if (!isOwnRoutine(registered_[kBreakRoutine]))
                        setCalled(kBreakRoutine, kOwnRoutineA);
                }
                answer(kScanLineRoutine, false);
            }
            // Comes after the scan line answer, so a slot of 5 restored there leaves 4. A restored
            // 0 wraps to 65535 and does not end the read here.
            linesLeft_--;
            if (linesLeft_ == 0) {
                // After the last line the pause bit is ignored, as the read ends anyway, but the
                // answer can still restore a count for the next read.
                if (isOwnRoutine(registered_[kBreakRoutine])) {
                    answer(kBreakRoutine, false);
                    if (lines_ >= lineCap_)
                        stopping_ = true;
                }
                return;
            }
            if (!isOwnRoutine(registered_[kBreakRoutine]))
                continue;
            uint8_t b = answer(kBreakRoutine, true);
            if (lines_ >= lineCap_)
                stopping_ = true;
            // The count is tested again because the break answer may have restored a slot holding
            // 0.
            if ((b & kAnsPause) || stopping_ || linesLeft_ == 0)
                return;
        }
    }

    void runOperation(ScriptOperation &operation) {
        uint8_t arg = operation.arg;
        switch (operation.op) {
        case kOpRead:
            if (lines_ < lineCap_)
                read();
            break;
        case kOpSection:
            section();
            break;
        case kOpRecord:
            slots_[arg & kArgSlot] = linesLeft_;
            break;
        case kOpRestore:
            linesLeft_ = slots_[arg & kArgSlot];
            break;
        case kOpSetData: {
            uint8_t record[8];
            for (uint8_t &b : record)
                b = operation.operands.byte();
            uint16_t left = static_cast<uint16_t>(record[4] | record[5] << 8);
            // Little-endian: bytes 0x34, 0x12 give 0x1234. The remainder keeps an in-picture count
            // within 0 to kPictureLines, both included.
            linesLeft_ = (arg & kArgInPicture) ? static_cast<uint16_t>(left % (kPictureLines + 1)) : left;
            break;
        }
        case kOpSetSoRtn:
            if (namesCalledRoutine(arg))
                setCalled(calledRoutineOf(arg), registeredOf(arg));
            break;
        case kOpClose:
            held_ = false;
            break;
        case kOpOpen: {
            uint16_t typeId = (arg & kArgTypeId) ? operation.operands.u16() : FILEID_MACPAINT;
            // While a document is held, the accepted type is turned into a refused one, so this
            // open changes nothing.
            if (held_ && typeId == FILEID_MACPAINT)
                typeId = FILEID_MACPAINT + 1;
            // A refused type changes nothing; a failed allocation leaves no document.
            if (typeId == FILEID_MACPAINT) {
                // A read now returns at once, until a section or a restored count gives it lines.
                linesLeft_ = 0;
                held_ = !(arg & kArgOpenFails);
            }
            break;
        }
        case kOpNewProc:
            for (Registered &r : registered_)
                r = (arg & kArgLocalUp) ? kEmptyRoutine : kNullRoutine;
            linesLeft_ = 0;
            held_ = false;
            break;
        case kOpLocalUp:
            for (Registered &r : registered_)
                r = kEmptyRoutine;
            break;
        default: // seek, tell, get data, set user: nothing the walk follows
            break;
        }
    }

    HostScript script_;
    Walk walk_;

    Registered registered_[kCalledRoutines] = {};
    uint16_t linesLeft_ = 0;
    // Shared by the record and restore operations and by record answers. A slot never written
    // restores 0.
    uint16_t slots_[4] = {};
    size_t lines_ = 0;
    size_t lineCap_ = kLineCap;
    bool stopping_ = false;
    bool held_ = false;
};

} // namespace

// Copies both parts, so the result does not depend on the caller's buffer.
Parts split(const uint8_t *data, size_t size) {
    FuzzInput input = splitInput(data, size);
    Parts parts;
    parts.file.assign(input.file, input.file + input.fileBytes);
    parts.script.assign(input.script.bytes, input.script.bytes + input.script.size);
    return parts;
}

// The 2 is for the trailing script length: a 10-byte file and a 4-byte script need a maxSize of
// 16. An empty result means they do not fit.
std::vector<uint8_t> join(const Parts &parts, size_t maxSize) {
    if (parts.file.size() + parts.script.size() + 2 > maxSize)
        return {};
    return joinInput(parts.file, parts.script);
}

Walk walkScript(const uint8_t *script, size_t size) {
    return Walker(script, size).run();
}

} // namespace protocol_input
