/* SPDX-License-Identifier: MIT */
// The host's operations, one row each: what an operation of the script
// (host_script.h) makes the host do between calls into the module, what the
// host does from inside an output routine as its answer says, and the rules
// by which it keeps a capped input coming to an end. Written once over any
// host that offers the calls below, so that the harness, which makes them
// into the module and checks each, and the mutator's walk over a script
// (protocol_input.cpp), which follows only what decides the next script
// byte, read the same rows.
//
// A host offers the members `step`, `registered[kCalledRoutines]`,
// `savedRecords[4][8]` and `stopping`; the questions holdsDocument(),
// underLineCap(), pastLineCap(), linesLeft(), user1(), user2() and
// resumeRecord(out); and the calls read(), section(), tell(), getData(out),
// setData(in), seek(), setUser(), setCalled(which, r), setOtherRoutine(id,
// null), open(typeId, failAlloc), close(), freeProc(), allocProc(failFirst),
// localUp(failNth) and sync().
#ifndef MACPAINT_FUZZ_HOST_OPERATIONS_H
#define MACPAINT_FUZZ_HOST_OPERATIONS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_script.h"

namespace host_operations {

inline bool isCalledRoutineId(int16_t id) {
    return id == SORTN_BREAK || id == SORTN_SECTIONKIND || id == SORTN_IMAGEHEADER || id == SORTN_SCANLINE;
}

// An id of VwSetSoRtn with the four called ids left alone: mostly a small
// id, the mapped and unmapped ones among them, or any 16-bit value.
inline int16_t otherRoutineId(HostScript &operands, uint8_t arg) {
    int16_t id = static_cast<int16_t>(operands.u16());
    if (!isCalledRoutineId(static_cast<int16_t>(id % 256)))
        id = static_cast<int16_t>(arg & kArgWholeId ? id : id % 256);
    return id;
}

// A failing allocation for VwLocalUp: none, or its first or second request.
inline uint64_t localUpFailure(uint8_t arg) {
    return (arg & kArgLocalUpFails) ? ((arg & kArgSecondFails) ? 2 : 1) : 0;
}

template <class Host> struct HostOperation {
    ScriptOp op;
    const char *name; // also the step named in every message
    void (*run)(Host &h, uint8_t arg, HostScript &operands);
};

template <class Host>
constexpr HostOperation<Host> kHostOperations[] = {
    {kOpRead, "VwStreamRead",
     [](Host &h, uint8_t, HostScript &) {
         if (h.underLineCap())
             h.read();
     }},
    {kOpSection, "VwStreamSection", [](Host &h, uint8_t, HostScript &) { h.section(); }},
    {kOpRecord, "record",
     [](Host &h, uint8_t arg, HostScript &) {
         h.tell();
         h.getData(h.savedRecords[arg & kArgSlot]);
     }},
    {kOpRestore, "restore",
     [](Host &h, uint8_t arg, HostScript &) {
         h.setData(h.savedRecords[arg & kArgSlot]);
         h.seek();
     }},
    {kOpSetData, "VwSetData",
     [](Host &h, uint8_t arg, HostScript &operands) {
         uint8_t record[8];
         for (uint8_t &b : record)
             b = operands.byte();
         if (arg & kArgInPicture) { // mostly a line count inside the picture
             uint16_t linesLeft = static_cast<uint16_t>((record[4] | record[5] << 8) % (MACPAINT_HEIGHT + 1));
             memcpy(record + 4, &linesLeft, 2);
         }
         h.setData(record);
         if (arg & kArgSeeks)
             h.seek();
     }},
    {kOpSeek, "VwStreamSeek", [](Host &h, uint8_t, HostScript &) { h.seek(); }},
    {kOpTell, "VwStreamTell", [](Host &h, uint8_t, HostScript &) { h.tell(); }},
    {kOpSetUser, "VwSetUser",
     [](Host &h, uint8_t, HostScript &operands) {
         uint64_t user1 = operands.u64();
         h.setUser(user1, operands.u64());
     }},
    {kOpSetSoRtn, "VwSetSoRtn",
     [](Host &h, uint8_t arg, HostScript &operands) {
         if (namesCalledRoutine(arg)) {
             h.setCalled(calledRoutineOf(arg), registeredOf(arg));
             return;
         }
         int16_t id = otherRoutineId(operands, arg);
         if (!isCalledRoutineId(id))
             h.setOtherRoutine(id, arg & kArgNullRoutine);
     }},
    {kOpClose, "VwStreamClose", [](Host &h, uint8_t, HostScript &) { h.close(); }},
    {kOpOpen, "VwStreamOpen",
     [](Host &h, uint8_t arg, HostScript &operands) {
         uint16_t typeId = (arg & kArgTypeId) ? operands.u16() : FILEID_MACPAINT;
         // The host closes a document before it opens the next one.
         if (h.holdsDocument() && typeId == FILEID_MACPAINT)
             typeId = FILEID_MACPAINT + 1;
         h.open(typeId, (arg & kArgOpenFails) && typeId == FILEID_MACPAINT);
     }},
    {kOpNewProc, "new proc block",
     [](Host &h, uint8_t arg, HostScript &) {
         if (h.holdsDocument())
             h.close();
         h.freeProc();
         h.allocProc(arg & kArgProcFails);
         if (arg & kArgLocalUp)
             h.localUp(localUpFailure(arg));
         h.sync();
     }},
    {kOpLocalUp, "VwLocalUp", [](Host &h, uint8_t arg, HostScript &) { h.localUp(localUpFailure(arg)); }},
    {kOpGetData, "VwGetData",
     [](Host &h, uint8_t, HostScript &) {
         uint8_t record[8];
         h.getData(record);
     }},
};

template <class Host> constexpr bool rowsInCodeOrder() {
    constexpr size_t rows = sizeof kHostOperations<Host> / sizeof kHostOperations<Host>[0];
    for (size_t i = 0; i < rows; i++)
        if (kHostOperations<Host>[i].op != i)
            return false;
    return rows == kScriptOpCount;
}

// One operation of the script, as readOperation() read it.
template <class Host> void runHostOperation(Host &h, ScriptOperation &operation) {
    static_assert(rowsInCodeOrder<Host>(), "one row per script operation, in code order");
    const HostOperation<Host> &row = kHostOperations<Host>[operation.op];
    h.step = row.name;
    row.run(h, operation.arg, operation.operands);
}

// What the host does from inside an output routine, as its answer `b` says.
template <class Host> void actInsideRoutine(Host &h, uint8_t b) {
    uint8_t record[8];
    Registered r = registeredOf(b);
    switch (insideActionOf(b)) {
    case kAnsRecord:
        if (b & kAnsRestores) {
            h.setData(h.savedRecords[answerSlot(b)]);
            h.seek();
            break;
        }
        h.tell();
        h.getData(h.savedRecords[answerSlot(b)]);
        break;
    case kAnsSetUser:
        h.setUser(h.user1() * 0x9E3779B97F4A7C15ull + b, ~h.user2() ^ b);
        break;
    case kAnsSetScanLine:
    case kAnsSetBreak: {
        // Keep one of the two in the host's hands while many lines are left,
        // so that the line cap can still end the call.
        CalledRoutine which = insideActionOf(b) == kAnsSetScanLine ? kScanLineRoutine : kBreakRoutine;
        CalledRoutine other = which == kScanLineRoutine ? kBreakRoutine : kScanLineRoutine;
        if (!isOwnRoutine(r) && !isOwnRoutine(h.registered[other]) && h.linesLeft() > MACPAINT_HEIGHT)
            r = kOwnRoutineA;
        h.setCalled(which, r);
        break;
    }
    case kAnsSetKindOrImage:
        h.setCalled((b & kAnsSectionKind) ? kSectionKindRoutine : kImageHeaderRoutine, r);
        break;
    case kAnsTell:
        h.tell();
        break;
    case kAnsGetData:
        h.getData(record);
        break;
    case kAnsNothing:
        break;
    }
}

// ---- The rules that bring a capped input to an end

// Before a read: lines that no routine of the host's sees cannot be capped
// from inside, so the host keeps them to one picture's worth.
template <class Host> void holdUnseenLines(Host &h) {
    if (!isOwnRoutine(h.registered[kBreakRoutine]) && !isOwnRoutine(h.registered[kScanLineRoutine]) &&
        h.linesLeft() > MACPAINT_HEIGHT) {
        uint8_t record[8];
        h.resumeRecord(record);
        record[4] = MACPAINT_HEIGHT & 0xFF;
        record[5] = MACPAINT_HEIGHT >> 8;
        h.setData(record);
    }
}

// At a scan line past the line cap: the host stops, and keeps a break
// routine of its own so that the read returns.
template <class Host> void stopAtScanLine(Host &h) {
    if (h.pastLineCap() && !h.stopping) {
        h.stopping = true;
        if (!isOwnRoutine(h.registered[kBreakRoutine]))
            h.setCalled(kBreakRoutine, kOwnRoutineA);
    }
}

// After a break answer past the line cap: every break answers 1 from now on.
template <class Host> void stopAtBreak(Host &h) {
    if (h.pastLineCap())
        h.stopping = true;
}

} // namespace host_operations

#endif
