/* SPDX-License-Identifier: MIT */
// The host script: its format and its reader. A fuzz input is a MacPaint
// file followed by a host script, with the script's length in the input's
// last two bytes. The script is a head (how the host file misbehaves), then
// operations, each a code byte, an argument byte and its operands; every call
// of one of the host's own output routines reads one answer byte between
// them. The harness reads it a byte at a time, in the order the host acts;
// past its end every byte reads as 0. The structure-aware mutator reads it
// with the same reader (protocol_input.h). Stored inputs rely on every
// number here.
#ifndef MACPAINT_FUZZ_HOST_SCRIPT_H
#define MACPAINT_FUZZ_HOST_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_host_file.h"

struct HostScript {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool overran = false; // a byte was asked for past the end

    uint8_t byte() {
        if (at < size)
            return bytes[at++];
        overran = true;
        return 0;
    }
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    bool done() const { return at >= size; }
};

// A fuzz input split into the file and the script, and joined again.
struct FuzzInput {
    const uint8_t *file;
    size_t fileBytes;
    HostScript script;
};
constexpr size_t kMaxScriptBytes = 0xFFFF;
FuzzInput splitInput(const uint8_t *data, size_t size);
// Empty when the script is longer than kMaxScriptBytes.
std::vector<uint8_t> joinInput(const std::vector<uint8_t> &file, const std::vector<uint8_t> &script);

// ---- The head

// How the host's file answers one read.
struct ReadFault {
    enum Kind : uint8_t {
        Honest,     // up to the count from the file's position
        ShortRead,  // at most `param` bytes, reported honestly
        WrongCount, // honest bytes, but `param` reported as the count
        Fail,       // nothing placed, 0 reported, position unchanged
        kKinds      // a kind byte is taken modulo this
    } kind = Honest;
    uint32_t param = 0;
};

// How the host's file misbehaves over a whole input.
struct FileFaults {
    std::vector<ReadFault> reads;  // read i behaves as reads[i]; later ones are honest
    uint32_t ignoredSeeks = 0;     // bit i: seek i leaves the position alone
    bool ignoreLaterSeeks = false; // seeks from 32 on are ignored

    // Gives a fake host file these habits. The module's file and the
    // reference's get the same ones, so that both answer alike.
    void applyTo(FakeHostFile &file) const;
};

// The head byte: its low bits count the read faults that follow, each a kind
// byte and a 16-bit count; a count below 256 picks one of kFaultCounts
// counts a host gets wrong most often.
constexpr uint8_t kHeadFaultCountMask = 0x0F;
constexpr uint8_t kHeadLongRun = 0x20;    // the input may run far past the end of the data
constexpr uint8_t kHeadSeekMask = 0x40;   // a 32-bit mask of ignored seeks follows the faults
constexpr uint8_t kHeadLaterSeeks = 0x80; // the seeks from 32 on are ignored
constexpr size_t kFaultBytes = 3;
constexpr size_t kFaultCounts = 16;

// Lines the harness decodes per input, or with kHeadLongRun enough past the
// end of the data to reach the floor of bytesLeft.
constexpr size_t kLineCap = 2000;
constexpr size_t kLongLineCap = 20000;

struct ScriptHead {
    FileFaults faults;
    size_t lineCap = kLineCap;
};
ScriptHead readScriptHead(HostScript &script);

// ---- The operations

// A code byte is taken modulo kScriptOpCount. The table of the harness's
// operations (host_operations.h) is in this order.
enum ScriptOp : uint8_t {
    kOpRead,     // VwStreamRead, while under the line cap
    kOpSection,  // VwStreamSection
    kOpRecord,   // VwStreamTell, then VwGetData into saved record arg & kArgSlot
    kOpRestore,  // VwSetData from saved record arg & kArgSlot, then VwStreamSeek
    kOpSetData,  // VwSetData of 8 operand bytes
    kOpSeek,     // VwStreamSeek
    kOpTell,     // VwStreamTell
    kOpSetUser,  // VwSetUser of two 8-byte operands
    kOpSetSoRtn, // arg & 7 below kCalledRoutines: one of the called routines; else a 2-byte id follows
    kOpClose,    // VwStreamClose
    kOpOpen,     // VwStreamOpen; with kArgTypeId a 2-byte type id follows
    kOpNewProc,  // close, VwFreeProc, VwAllocProc, and with kArgLocalUp VwLocalUp
    kOpLocalUp,  // VwLocalUp
    kOpGetData,  // VwGetData
    kScriptOpCount
};
static_assert(kScriptOpCount == 14, "stored inputs pick operations modulo 14");

// The four output routines the module calls, and what the host has
// registered for one of them: nothing, the empty routine, or one of two
// routines of its own (two, so that a change shows in which one the module
// calls). The script picks both by these numbers.
enum CalledRoutine : uint8_t {
    kBreakRoutine,
    kSectionKindRoutine,
    kImageHeaderRoutine,
    kScanLineRoutine,
    kCalledRoutines
};
enum Registered : uint8_t { kNullRoutine, kEmptyRoutine, kOwnRoutineA, kOwnRoutineB };

inline bool isOwnRoutine(Registered r) {
    return r == kOwnRoutineA || r == kOwnRoutineB;
}

// Argument bits.
constexpr uint8_t kArgSlot = 3;           // record, restore: one of four saved records
constexpr uint8_t kArgSeeks = 1;          // set data: VwStreamSeek after it
constexpr uint8_t kArgInPicture = 2;      // set data: linesLeft taken modulo 721
constexpr uint8_t kArgWholeId = 8;        // set routine, another id: the id as it stands, not modulo 256
constexpr uint8_t kArgNullRoutine = 0x10; // set routine, another id: a null routine
constexpr uint8_t kArgTypeId = 0x80;      // open: a type id follows
constexpr uint8_t kArgOpenFails = 0x40;   // open: its allocation fails
constexpr uint8_t kArgProcFails = 1;      // new proc block: its first VwAllocProc fails
constexpr uint8_t kArgLocalUp = 2;        // new proc block: VwLocalUp follows
constexpr uint8_t kArgLocalUpFails = 4;   // VwLocalUp: an allocation fails...
constexpr uint8_t kArgSecondFails = 8;    // ...the second one, else the first

// set routine: the called routine an argument names, if any, and the routine
// registered for it; answers name a routine with the same bits.
inline bool namesCalledRoutine(uint8_t arg) {
    return (arg & 7) < kCalledRoutines;
}
inline CalledRoutine calledRoutineOf(uint8_t arg) {
    return static_cast<CalledRoutine>(arg & 7);
}
inline Registered registeredOf(uint8_t b) {
    return static_cast<Registered>((b >> 3) & 3);
}

// Bytes of operands that follow the argument byte.
size_t operandBytes(ScriptOp op, uint8_t arg);

// One operation as the harness reads it, its operands in a reader of their
// own (whose bytes past the script's end read as 0, as the script's would).
struct ScriptOperation {
    ScriptOp op;
    uint8_t arg;
    HostScript operands;
    size_t offset; // of the code byte in the script
};
ScriptOperation readOperation(HostScript &script);

// ---- The answers

// What the host does from inside one of its routines: the answer's low three
// bits; registeredOf() gives the routine a kAnsSet... action registers.
enum InsideAction : uint8_t {
    kAnsNothing,
    kAnsRecord,         // VwStreamTell, then VwGetData into saved record answerSlot(); with
                        // kAnsRestores, VwSetData from it, then VwStreamSeek (inputs stored
                        // before this bit had a meaning set it here and there)
    kAnsSetUser,        // VwSetUser of values made from the old ones
    kAnsSetScanLine,    // the scan-line routine registered anew
    kAnsSetBreak,       // the break routine registered anew
    kAnsSetKindOrImage, // with kAnsSectionKind the section-kind routine, else the image-header one
    kAnsTell,           // VwStreamTell
    kAnsGetData,        // VwGetData
};
constexpr uint8_t kAnsSectionKind = 0x40;
constexpr uint8_t kAnsRestores = 0x08; // record: restore the saved record instead
constexpr uint8_t kAnsPause = 0x80;    // a break answer to BREAK_LINE: pause...
constexpr uint8_t kAnsHighByte = 0x10; // ...answering 0x100, else 1

inline InsideAction insideActionOf(uint8_t b) {
    return static_cast<InsideAction>(b & 7);
}
inline uint8_t answerSlot(uint8_t b) {
    return (b >> 5) & 3;
}

#endif
