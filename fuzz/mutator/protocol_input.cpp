// SPDX-License-Identifier: MIT
#include "protocol_input.h"

#include <cstring>

#include "host_operations.h"

namespace protocol_input {

namespace {

// The host's state as far as it decides which script byte is read next:
// which routines answer, how many lines are left, where the line cap stands.
// It is a host for the table of operations (host_operations.h), whose calls
// follow only that state; the rest of the harness's checks it leaves out.
struct Walker {
    Walker(const uint8_t *bytes, size_t size) {
        script.bytes = bytes;
        script.size = size;
    }

    Walk run() {
        lineCap = readScriptHead(script).lineCap;
        walk.tokens.push_back({Token::Head, 0, static_cast<uint32_t>(script.at), kOpRead, 0, false, {}});
        // The harness's set-up: a fresh block, every routine its own, an
        // open document and its section.
        for (Registered &r : registered)
            r = kOwnRoutineA;
        held = true;
        section();
        while (!script.done()) {
            State before = state();
            ScriptOperation operation = readOperation(script);
            walk.tokens.push_back({Token::Operation, static_cast<uint32_t>(operation.offset),
                                   static_cast<uint32_t>(script.at - operation.offset), operation.op, 0,
                                   false, before});
            host_operations::runHostOperation(*this, operation);
        }
        walk.endsAtOperation = !script.overran;
        walk.end = state();
        return walk;
    }

    State state() const {
        uint8_t answering = 0;
        for (int r = 0; r < kCalledRoutines; r++)
            if (isOwnRoutine(registered[r]))
                answering |= static_cast<uint8_t>(1u << r);
        return {linesLeft_, answering};
    }

    // An output routine of the host's reads its answer and acts on it.
    uint8_t answer(CalledRoutine routine, bool breakAtLine) {
        size_t start = script.at;
        bool inScript = !script.done();
        uint8_t b = script.byte();
        host_operations::actInsideRoutine(*this, b);
        if (inScript)
            walk.tokens.push_back(
                {Token::Answer, static_cast<uint32_t>(start), 1, kOpRead, routine, breakAtLine, state()});
        return b;
    }

    // ---- What the table of operations asks of its host

    bool holdsDocument() const { return held; }
    bool underLineCap() const { return lines < lineCap; }
    bool pastLineCap() const { return lines >= lineCap; }
    uint16_t linesLeft() const { return linesLeft_; }
    uint64_t user1() const { return 0; } // the user values decide no script byte
    uint64_t user2() const { return 0; }
    // Of the resume record only linesLeft (bytes 4 and 5) decides a byte.
    void resumeRecord(uint8_t out[8]) const {
        memset(out, 0, 8);
        out[4] = static_cast<uint8_t>(linesLeft_);
        out[5] = static_cast<uint8_t>(linesLeft_ >> 8);
    }
    void getData(uint8_t out[8]) const { resumeRecord(out); }
    void setData(const uint8_t in[8]) { linesLeft_ = static_cast<uint16_t>(in[4] | in[5] << 8); }

    // A null routine registers the empty one.
    void setCalled(CalledRoutine which, Registered r) {
        registered[which] = r == kNullRoutine ? kEmptyRoutine : r;
    }

    void section() {
        linesLeft_ = kPictureLines;
        if (isOwnRoutine(registered[kSectionKindRoutine]))
            answer(kSectionKindRoutine, false);
        if (isOwnRoutine(registered[kImageHeaderRoutine]))
            answer(kImageHeaderRoutine, false);
    }

    // The calls the module makes in VwStreamRead, as the harness expects
    // them, and the host's answers.
    void read() {
        host_operations::holdUnseenLines(*this);
        if (linesLeft_ == 0)
            return;
        for (;;) {
            lines++;
            if (isOwnRoutine(registered[kScanLineRoutine])) {
                host_operations::stopAtScanLine(*this);
                answer(kScanLineRoutine, false);
            }
            if (linesLeft_ == 0) // the scan-line routine left no lines: the read ends
                return;
            linesLeft_--;
            if (linesLeft_ == 0) {
                if (isOwnRoutine(registered[kBreakRoutine])) {
                    answer(kBreakRoutine, false);
                    host_operations::stopAtBreak(*this);
                }
                return;
            }
            if (!isOwnRoutine(registered[kBreakRoutine]))
                continue;
            uint8_t b = answer(kBreakRoutine, true);
            host_operations::stopAtBreak(*this);
            if ((b & kAnsPause) || stopping || linesLeft_ == 0)
                return;
        }
    }

    // A refused type changes nothing; a failed allocation leaves no document.
    void open(uint16_t typeId, bool failAlloc) {
        if (typeId != FILEID_MACPAINT)
            return;
        linesLeft_ = 0;
        held = !failAlloc;
    }
    void close() { held = false; }
    // A fresh block: no document, no routines, no lines.
    void allocProc(bool) {
        for (Registered &r : registered)
            r = kNullRoutine;
        linesLeft_ = 0;
        held = false;
    }
    // Every routine the empty one, whether or not a record came.
    void localUp(uint64_t) {
        for (Registered &r : registered)
            r = kEmptyRoutine;
    }
    // Calls that decide no script byte.
    void tell() {}
    void seek() {}
    void setUser(uint64_t, uint64_t) {}
    void setOtherRoutine(int16_t, bool) {}
    void freeProc() {}
    void sync() {}

    HostScript script;
    Walk walk;
    const char *step = nullptr;

    Registered registered[kCalledRoutines] = {};
    uint8_t savedRecords[4][8] = {};
    uint16_t linesLeft_ = 0;
    size_t lines = 0;
    size_t lineCap = kLineCap;
    bool stopping = false;
    bool held = false;
};

} // namespace

Parts split(const uint8_t *data, size_t size) {
    FuzzInput input = splitInput(data, size);
    Parts parts;
    parts.file.assign(input.file, input.file + input.fileBytes);
    parts.script.assign(input.script.bytes, input.script.bytes + input.script.size);
    return parts;
}

std::vector<uint8_t> join(const Parts &parts, size_t maxSize) {
    if (parts.file.size() + parts.script.size() + 2 > maxSize)
        return {};
    return joinInput(parts.file, parts.script);
}

Walk walkScript(const uint8_t *script, size_t size) {
    return Walker(script, size).run();
}

} // namespace protocol_input
