// SPDX-License-Identifier: MIT
// The mutations of the host script: its operations, where its reads pause,
// what the host does from inside its routines, how its file misbehaves. Each
// works on the walk over the script (protocol_input.h), so that it changes
// whole operations and the answers that belong to them.
#include <algorithm>

#include "mutations.h"

namespace protocol_mutator {

namespace {

constexpr uint16_t kPauseAfter[] = {1, 1, 2, 3, 5, 10, 50, 100, 359, 360, 719, 720};
constexpr uint16_t kLinesLeft[] = {0, 1, 2, 360, 719, 720, 721, 0x7FFF, 0x8000, 0xFFFF};
constexpr int16_t kRoutineIds[] = {5, 18, 26, 30, 0, 1, 4, 6, 118, 119, 120, 121, 144, 145, 146, -1, 261};
constexpr uint16_t kTypeIds[] = {1518, 1519, 1517, 0, 0xFFFF, 1518 + 256};
constexpr uint32_t kIgnoredSeeks[] = {0xFFFFFFFFu, 1, 2, 3, 0x80000000u};

void putU16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU32(std::vector<uint8_t> &out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

void putU64(std::vector<uint8_t> &out, uint64_t value) {
    putU32(out, static_cast<uint32_t>(value));
    putU32(out, static_cast<uint32_t>(value >> 32));
}

// Which of the walk's tokens are operations, in order.
std::vector<size_t> operationTokens(const pi::Walk &walk) {
    std::vector<size_t> ops;
    for (size_t i = 0; i < walk.tokens.size(); i++)
        if (walk.tokens[i].kind == pi::Token::Operation)
            ops.push_back(i);
    return ops;
}

// Where an operation's bytes and its routines' answers end: at the next
// operation, or at the end of the script.
uint32_t operationExtent(const pi::Walk &walk, size_t index, size_t scriptSize) {
    for (size_t i = index + 1; i < walk.tokens.size(); i++)
        if (walk.tokens[i].kind == pi::Token::Operation)
            return walk.tokens[i].offset;
    return static_cast<uint32_t>(scriptSize);
}

bool answers(const pi::State &state, CalledRoutine routine) {
    return state.answering & (1u << routine);
}

// Answers for the routines that a read or a section inserted where the
// harness stands at `state` will call: a read pauses after a chosen number
// of lines (or runs to the end), now and then with the host acting from
// inside a routine.
std::vector<uint8_t> answersFor(Mutator &m, uint8_t op, const pi::State &state) {
    std::vector<uint8_t> out;
    if (op % kScriptOpCount == kOpSection) {
        if (answers(state, kSectionKindRoutine))
            out.push_back(0);
        if (answers(state, kImageHeaderRoutine))
            out.push_back(0);
    } else if (op % kScriptOpCount == kOpRead && state.linesLeft > 0) {
        bool scan = answers(state, kScanLineRoutine), breaks = answers(state, kBreakRoutine);
        // The harness holds a picture's worth for a read nobody answers.
        uint32_t left = !scan && !breaks ? std::min(state.linesLeft, pi::kPictureLines) : state.linesLeft;
        // A read the scan-line routine alone answers ends at the line cap,
        // not at the 65535 lines a record may leave.
        uint32_t lines =
            breaks ? std::min<uint32_t>(oneOf(m, kPauseAfter), left) : std::min<uint32_t>(left, kLineCap);
        for (uint32_t line = 1; line <= lines; line++) {
            if (scan)
                out.push_back(0);
            if (breaks)
                out.push_back(line == lines && line < left ? kAnsPause : 0);
        }
    }
    if (!out.empty() && m.below(4) == 0) {
        uint8_t &b = oneOf(m, out);
        b = static_cast<uint8_t>((b & kAnsPause) | (m.next() & 0x78) | (1 + m.below(7)));
    }
    return out;
}

std::vector<uint8_t> randomOp(Mutator &m, const std::vector<uint8_t> &file, int code = -1) {
    uint8_t op = static_cast<uint8_t>(code >= 0 ? code : m.below(kScriptOpCount));
    std::vector<uint8_t> bytes;
    // The harness takes the code modulo the count of operations.
    bytes.push_back(m.below(8) ? op
                               : static_cast<uint8_t>(op + kScriptOpCount * m.below(256 / kScriptOpCount)));
    uint8_t arg = static_cast<uint8_t>(m.next());
    switch (op) {
    case kOpSetData: {
        bytes.push_back(static_cast<uint8_t>(arg & (kArgSeeks | kArgInPicture)));
        Layout layout = parseFile(file);
        uint32_t position;
        uint16_t linesLeft;
        if (m.below(3) == 0 && !layout.lines.empty()) {
            // A record a host could have made: a line's start and what remains.
            uint32_t n = m.below(static_cast<uint32_t>(layout.lines.size()));
            position = layout.lines[n].offset;
            linesLeft = static_cast<uint16_t>(pi::kPictureLines - n);
        } else {
            position = interestingPosition(m, file);
            linesLeft = m.below(3) ? oneOf(m, kLinesLeft) : static_cast<uint16_t>(m.next());
        }
        putU32(bytes, position);
        putU16(bytes, linesLeft);
        putU16(bytes, m.below(2) ? 0 : static_cast<uint16_t>(m.next()));
        break;
    }
    case kOpSetUser:
        bytes.push_back(arg);
        putU64(bytes, m.below(4) ? m.next() : 0);
        putU64(bytes, m.below(4) ? m.next() : ~uint64_t{0});
        break;
    case kOpSetSoRtn:
        if (m.below(2)) {
            // A called routine, and what registeredOf() reads in bits 3 and 4.
            bytes.push_back(static_cast<uint8_t>(m.below(kCalledRoutines) | m.below(4) << 3));
        } else {
            bytes.push_back(static_cast<uint8_t>((kCalledRoutines + m.below(4)) | (arg & ~7)));
            putU16(bytes, static_cast<uint16_t>(m.below(4) ? oneOf(m, kRoutineIds) : m.next()));
        }
        break;
    case kOpOpen:
        bytes.push_back(static_cast<uint8_t>(arg & (kArgTypeId | kArgOpenFails)));
        if (arg & kArgTypeId)
            putU16(bytes, oneOf(m, kTypeIds));
        break;
    case kOpLocalUp:
        bytes.push_back(
            m.below(2) ? static_cast<uint8_t>(kArgLocalUpFails | (m.below(2) ? kArgSecondFails : 0)) : arg);
        break;
    default:
        bytes.push_back(arg);
        break;
    }
    return bytes;
}

} // namespace

std::vector<uint32_t> operationOffsets(const pi::Walk &walk) {
    std::vector<uint32_t> offsets;
    for (size_t i : operationTokens(walk))
        offsets.push_back(walk.tokens[i].offset);
    return offsets;
}

pi::Walk walk(const std::vector<uint8_t> &script) {
    return pi::walkScript(script.data(), script.size());
}

bool insertOp(Mutator &m, pi::Parts &parts) {
    std::vector<uint8_t> &script = parts.script;
    pi::Walk w = walk(script);
    // A script that ends inside a read or its head gets pausing answers
    // until appended bytes would be read as an operation.
    for (int i = 0; i < 64 && !w.endsAtOperation; i++) {
        script.push_back(kAnsPause);
        w = walk(script);
    }
    std::vector<size_t> ops = operationTokens(w);
    uint32_t choices = static_cast<uint32_t>(ops.size()) + (w.endsAtOperation ? 1 : 0);
    if (choices == 0)
        return false;
    uint32_t choice = m.below(choices);
    uint32_t at = choice < ops.size() ? w.tokens[ops[choice]].offset : static_cast<uint32_t>(script.size());
    const pi::State &state = choice < ops.size() ? w.tokens[ops[choice]].state : w.end;
    std::vector<uint8_t> op = randomOp(m, parts.file);
    std::vector<uint8_t> more = answersFor(m, op[0], state);
    op.insert(op.end(), more.begin(), more.end());
    script.insert(script.begin() + at, op.begin(), op.end());
    return true;
}

bool deleteOp(Mutator &m, std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> ops = operationTokens(w);
    if (ops.empty())
        return false;
    size_t index = oneOf(m, ops);
    script.erase(script.begin() + w.tokens[index].offset,
                 script.begin() + operationExtent(w, index, script.size()));
    return true;
}

bool copyOp(Mutator &m, std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> ops = operationTokens(w);
    if (ops.empty())
        return false;
    size_t index = oneOf(m, ops);
    std::vector<uint8_t> op(script.begin() + w.tokens[index].offset,
                            script.begin() + operationExtent(w, index, script.size()));
    uint32_t at = w.tokens[oneOf(m, ops)].offset;
    script.insert(script.begin() + at, op.begin(), op.end());
    return true;
}

bool operand(Mutator &m, pi::Parts &parts) {
    std::vector<uint8_t> &script = parts.script;
    pi::Walk w = walk(script);
    std::vector<const pi::Token *> ops;
    for (const pi::Token &t : w.tokens)
        if (t.kind == pi::Token::Operation && t.offset + t.length <= script.size())
            ops.push_back(&t);
    if (ops.empty())
        return false;
    const pi::Token &t = *oneOf(m, ops);
    // A fresh operation of the same code, keeping the code byte as it was.
    std::vector<uint8_t> fresh = randomOp(m, parts.file, t.op);
    fresh[0] = script[t.offset];
    replace(script, t.offset, t.offset + t.length, fresh);
    return true;
}

bool pause(Mutator &m, std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<size_t> breaks;
    for (size_t i = 0; i < w.tokens.size(); i++) {
        const pi::Token &t = w.tokens[i];
        // A pause can move later only while a line is left after the next.
        if (t.kind == pi::Token::Answer && t.breakAtLine &&
            (!(script[t.offset] & kAnsPause) || t.state.linesLeft > 1))
            breaks.push_back(i);
    }
    if (breaks.empty())
        return false;
    size_t index = oneOf(m, breaks);
    const pi::Token &t = w.tokens[index];
    uint32_t at = t.offset;
    if (script[at] & kAnsPause) {
        // Pause some lines later: the answers of the lines between come in.
        script[at] &= static_cast<uint8_t>(~kAnsPause);
        uint16_t lines = std::min<uint16_t>(oneOf(m, kPauseAfter), t.state.linesLeft - 1);
        size_t perLine = answers(t.state, kScanLineRoutine) ? 2 : 1;
        std::vector<uint8_t> more(lines * perLine, 0);
        more.back() = kAnsPause;
        script.insert(script.begin() + at + 1, more.begin(), more.end());
    } else {
        // Pause here: the answers this read would have gone on to read go.
        script[at] |= kAnsPause;
        script.erase(script.begin() + at + 1, script.begin() + operationExtent(w, index, script.size()));
    }
    return true;
}

bool action(Mutator &m, std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    std::vector<uint32_t> answers;
    for (const pi::Token &t : w.tokens)
        if (t.kind == pi::Token::Answer)
            answers.push_back(t.offset);
    if (answers.empty())
        return false;
    uint8_t &b = script[oneOf(m, answers)];
    b = static_cast<uint8_t>((b & kAnsPause) | (m.next() & 0x78) | m.below(8));
    return true;
}

bool fileScript(Mutator &m, std::vector<uint8_t> &script) {
    pi::Walk w = walk(script);
    uint32_t headBytes = w.tokens.empty() ? 0 : w.tokens[0].length;
    uint8_t reads = static_cast<uint8_t>(m.below(2) ? m.below(4) : m.below(16));
    uint8_t head = reads;
    if (m.below(8) == 0)
        head |= kHeadLongRun;
    if (m.below(3) == 0)
        head |= kHeadSeekMask;
    if (m.below(4) == 0)
        head |= kHeadLaterSeeks;
    std::vector<uint8_t> bytes = {head};
    for (uint8_t i = 0; i < reads; i++) {
        bytes.push_back(static_cast<uint8_t>(m.below(ReadFault::kKinds)));
        // Below 0x100 the parameter picks one of the harness's interesting counts.
        putU16(bytes, static_cast<uint16_t>(m.below(4) ? m.below(kFaultCounts) : 0x100 + m.below(0xFF00)));
    }
    if (head & kHeadSeekMask)
        putU32(bytes, m.below(2) ? oneOf(m, kIgnoredSeeks) : static_cast<uint32_t>(m.next()));
    replace(script, 0, std::min<size_t>(headBytes, script.size()), bytes);
    return true;
}

} // namespace protocol_mutator
