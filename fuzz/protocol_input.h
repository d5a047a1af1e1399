// The protocol harness's input as a mutator sees it: a MacPaint file, then a
// host script, then the script's length in two bytes. The operation codes,
// operand widths and the walk over the script copy what the harness reads
// (protocol_harness.cpp: readFileScript, runOp, insideRoutine and the output
// routines). protocol_input_test runs the harness itself to check that the
// two agree; change both together.
#ifndef MACPAINT_FUZZ_PROTOCOL_INPUT_H
#define MACPAINT_FUZZ_PROTOCOL_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace protocol_input {

// The script's operations; the harness takes the code modulo kOpCount. Each
// is followed by one argument byte, and some by more operands.
enum Op : uint8_t {
    OpRead,     // VwStreamRead, answered by the output routines' bytes
    OpSection,  // VwStreamSection
    OpRecord,   // VwStreamTell and VwGetData into slot arg & 3
    OpRestore,  // VwSetData from slot arg & 3, VwStreamSeek
    OpSetData,  // VwSetData of 8 operand bytes; arg & 2 keeps linesLeft in the picture, arg & 1 seeks
    OpSeek,     // VwStreamSeek
    OpTell,     // VwStreamTell
    OpSetUser,  // VwSetUser of two 8-byte operands
    OpSetSoRtn, // arg & 7 below 4: one of the called routines; else a 2-byte id follows
    OpClose,    // VwStreamClose
    OpOpen,     // VwStreamOpen; arg & 0x80: a 2-byte type id follows; arg & 0x40: its allocation fails
    OpNewProc,  // close, VwFreeProc, VwAllocProc (arg & 1: first fails), arg & 2: VwLocalUp
    OpLocalUp,  // VwLocalUp; arg & 4: an allocation fails
    OpGetData,  // VwGetData
    kOpCount
};

// The routines the module calls back, in the harness's order; each call
// reads one script byte (an answer).
enum Routine : uint8_t { RoutineBreak, RoutineKind, RoutineHeader, RoutineScan, kRoutineCount };

// What a routine's answer byte does: its low three bits name an action taken
// from inside the routine; a break answer with 0x80 set pauses.
enum Action : uint8_t {
    ActNothing,
    ActRecord,        // VwStreamTell and VwGetData into slot (b >> 5) & 3
    ActSetUser,       // VwSetUser of values derived from the old ones
    ActSetScan,       // the scan-line routine set to variant (b >> 3) & 3
    ActSetBreak,      // the break routine set to variant (b >> 3) & 3
    ActSetKindHeader, // b & 0x40: the section-kind routine, else the image header one
    ActTell,
    ActGetData,
};
constexpr uint8_t kAnswerPause = 0x80;

// The file script at the head of the script: head byte, then per read
// behaviour a kind byte and a 2-byte parameter, then with kHeadIgnoredSeeks a
// 4-byte mask of ignored seeks.
constexpr uint8_t kHeadReadsMask = 0x0F;
constexpr uint8_t kHeadLong = 0x20; // lines per input up to kLongLineCap
constexpr uint8_t kHeadIgnoredSeeks = 0x40;
constexpr uint8_t kHeadIgnoreLaterSeeks = 0x80;
constexpr size_t kReadBehaviourBytes = 3;
constexpr int kReadBehaviourKinds = 4;  // honest, short, wrong count, failed
constexpr int kInterestingCounts = 16;  // parameters below 0x100 pick one of them
constexpr size_t kLineCap = 2000;       // lines per input
constexpr size_t kLongLineCap = 20000;  // with kHeadLong
constexpr uint16_t kPictureLines = 720; // what VwStreamSection sets
constexpr uint16_t kFileTypeId = 1518;  // the type id the module accepts
constexpr uint16_t kWrongTypeId = 1519; // what the harness passes for a second open

// Bytes of operands after the op and argument bytes.
size_t operandBytes(uint8_t op, uint8_t arg);

struct Parts {
    std::vector<uint8_t> file;
    std::vector<uint8_t> script;
};

// As the harness splits: the last two bytes give the script length, taken
// at most as what lies before them; an input under two bytes is all file.
Parts split(const uint8_t *data, size_t size);
// The input for `parts`, or an empty vector when it does not fit in
// maxSize (or the script in the 16-bit length).
std::vector<uint8_t> join(const Parts &parts, size_t maxSize);

// Where the harness stands at a point of the script.
struct State {
    uint16_t linesLeft; // of the picture
    uint8_t answering;  // bit per Routine: its answers come from the script
};

// One stretch of the script, as the harness will read it.
struct Token {
    enum Kind : uint8_t { Head, Operation, Answer } kind;
    uint32_t offset;  // in the script
    uint32_t length;  // bytes, operands included
    uint8_t op;       // Operation: code modulo kOpCount
    uint8_t routine;  // Answer: which routine reads it
    bool breakAtLine; // Answer to a BREAK_LINE: 0x80 pauses
    State state;      // Operation: before it; Answer: when the routine returns
};

struct Walk {
    std::vector<Token> tokens;
    bool endsAtOperation = false; // bytes appended to the script would be read as an operation
    State end{};                  // after the last operation
};

// Follows the harness through `script` without running the module, which
// (when it works) only ever makes the calls the harness expects.
Walk walkScript(const uint8_t *script, size_t size);

} // namespace protocol_input

#endif
