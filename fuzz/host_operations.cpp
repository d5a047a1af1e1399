// SPDX-License-Identifier: MIT
// The host's operations, one row each: what an operation of the script
// (host_script.h) makes the host do between calls into the module, and what
// the host does from inside an output routine as its answer says.
#include <cstring>

#include "harness.h"

namespace {

// An id of VwSetSoRtn with the four called ids left alone: mostly a small
// id, the mapped and unmapped ones among them, or any 16-bit value.
int16_t otherRoutineId(HostScript &operands, uint8_t arg) {
    int16_t id = static_cast<int16_t>(operands.u16());
    if (id % 256 != 5 && id % 256 != 18 && id % 256 != 26 && id % 256 != 30)
        id = static_cast<int16_t>(arg & kArgWholeId ? id : id % 256);
    return id;
}

// A failing allocation for VwLocalUp: none, or its first or second request.
uint64_t localUpFailure(uint8_t arg) {
    return (arg & kArgLocalUpFails) ? ((arg & kArgSecondFails) ? 2 : 1) : 0;
}

struct HostOperation {
    ScriptOp op;
    const char *name; // also the step named in every message
    void (*run)(Harness &h, uint8_t arg, HostScript &operands);
};

constexpr HostOperation kHostOperations[] = {
    {kOpRead, "VwStreamRead",
     [](Harness &h, uint8_t, HostScript &) {
         if (h.linesDecoded < h.lineCap)
             h.read();
     }},
    {kOpSection, "VwStreamSection", [](Harness &h, uint8_t, HostScript &) { h.section(); }},
    {kOpRecord, "record",
     [](Harness &h, uint8_t arg, HostScript &) {
         h.tell();
         h.getData(h.savedRecords[arg & kArgSlot]);
     }},
    {kOpRestore, "restore",
     [](Harness &h, uint8_t arg, HostScript &) {
         h.setData(h.savedRecords[arg & kArgSlot]);
         h.seek();
     }},
    {kOpSetData, "VwSetData",
     [](Harness &h, uint8_t arg, HostScript &operands) {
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
    {kOpSeek, "VwStreamSeek", [](Harness &h, uint8_t, HostScript &) { h.seek(); }},
    {kOpTell, "VwStreamTell", [](Harness &h, uint8_t, HostScript &) { h.tell(); }},
    {kOpSetUser, "VwSetUser",
     [](Harness &h, uint8_t, HostScript &operands) {
         uint64_t user1 = operands.u64();
         h.setUser(user1, operands.u64());
     }},
    {kOpSetSoRtn, "VwSetSoRtn",
     [](Harness &h, uint8_t arg, HostScript &operands) {
         if (namesCalledRoutine(arg)) {
             h.setCalled(calledRoutineOf(arg), registeredOf(arg));
             return;
         }
         int16_t id = otherRoutineId(operands, arg);
         bool called =
             id == SORTN_BREAK || id == SORTN_SECTIONKIND || id == SORTN_IMAGEHEADER || id == SORTN_SCANLINE;
         if (!called)
             h.setSoRtn(id, (arg & kArgNullRoutine) ? nullptr : reinterpret_cast<SoRtn>(neverCalledRoutine));
     }},
    {kOpClose, "VwStreamClose", [](Harness &h, uint8_t, HostScript &) { h.close(); }},
    {kOpOpen, "VwStreamOpen",
     [](Harness &h, uint8_t arg, HostScript &operands) {
         uint16_t typeId = (arg & kArgTypeId) ? operands.u16() : FILEID_MACPAINT;
         // The host closes a document before it opens the next one.
         if (h.reference.held && typeId == FILEID_MACPAINT)
             typeId = FILEID_MACPAINT + 1;
         h.open(typeId, (arg & kArgOpenFails) && typeId == FILEID_MACPAINT);
     }},
    {kOpNewProc, "new proc block",
     [](Harness &h, uint8_t arg, HostScript &) {
         if (h.reference.held)
             h.close();
         h.freeProc();
         h.allocProc(arg & kArgProcFails);
         if (arg & kArgLocalUp)
             h.localUp(localUpFailure(arg));
         h.sync();
     }},
    {kOpLocalUp, "VwLocalUp", [](Harness &h, uint8_t arg, HostScript &) { h.localUp(localUpFailure(arg)); }},
    {kOpGetData, "VwGetData",
     [](Harness &h, uint8_t, HostScript &) {
         uint8_t record[8];
         h.getData(record);
     }},
};

constexpr bool rowsInCodeOrder() {
    for (size_t i = 0; i < sizeof kHostOperations / sizeof kHostOperations[0]; i++)
        if (kHostOperations[i].op != i)
            return false;
    return sizeof kHostOperations / sizeof kHostOperations[0] == kScriptOpCount;
}
static_assert(rowsInCodeOrder(), "one row per script operation, in code order");

} // namespace

void runHostOperation(Harness &h, ScriptOperation &operation) {
    const HostOperation &row = kHostOperations[operation.op];
    h.step = row.name;
    row.run(h, operation.arg, operation.operands);
}

void actInsideRoutine(Harness &h, uint8_t b) {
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
        h.setUser(h.model.expected.user1 * 0x9E3779B97F4A7C15ull + b, ~h.model.expected.user2 ^ b);
        break;
    case kAnsSetScanLine:
    case kAnsSetBreak: {
        // Keep one of the two in the host's hands while many lines are left,
        // so that the line cap can still end the call.
        CalledRoutine which = insideActionOf(b) == kAnsSetScanLine ? kScanLineRoutine : kBreakRoutine;
        CalledRoutine other = which == kScanLineRoutine ? kBreakRoutine : kScanLineRoutine;
        if (!isOwnRoutine(r) && !isOwnRoutine(h.registered[other]) &&
            h.model.expected.state.resume.linesLeft > MACPAINT_HEIGHT)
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
