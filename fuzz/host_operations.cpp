// The host's operations, one row each: what the script's next byte makes the
// host do between calls into the module, and what it does from inside an
// output routine. Each operation reads its own further bytes of the script.
#include <cstring>

#include "harness.h"

namespace {

// An id of VwSetSoRtn with the four called ids left alone: mostly a small
// id, the mapped and unmapped ones among them, or any 16-bit value.
int16_t otherRoutineId(Harness &h, uint8_t arg) {
    int16_t id = static_cast<int16_t>(h.script.u16());
    if (id % 256 != 5 && id % 256 != 18 && id % 256 != 26 && id % 256 != 30)
        id = static_cast<int16_t>(arg & 8 ? id : id % 256);
    return id;
}

// A failing allocation for VwLocalUp: none, or its first or second request.
uint64_t localUpFailure(uint8_t arg) {
    return (arg & 4) ? 1 + ((arg >> 3) & 1) : 0;
}

struct HostOperation {
    const char *name; // also the step named in every message
    void (*run)(Harness &h, uint8_t arg);
};

constexpr HostOperation kHostOperations[] = {
    {"VwStreamRead",
     [](Harness &h, uint8_t) {
         if (h.linesDecoded < h.lineCap)
             h.read();
     }},
    {"VwStreamSection", [](Harness &h, uint8_t) { h.section(); }},
    {"record",
     [](Harness &h, uint8_t arg) {
         h.tell();
         h.getData(h.savedRecords[arg & 3]);
     }},
    {"restore",
     [](Harness &h, uint8_t arg) {
         h.setData(h.savedRecords[arg & 3]);
         h.seek();
     }},
    {"VwSetData",
     [](Harness &h, uint8_t arg) {
         uint8_t record[8];
         for (uint8_t &b : record)
             b = h.script.byte();
         if (arg & 2) { // mostly a line count inside the picture
             uint16_t linesLeft = static_cast<uint16_t>((record[4] | record[5] << 8) % 721);
             memcpy(record + 4, &linesLeft, 2);
         }
         h.setData(record);
         if (arg & 1)
             h.seek();
     }},
    {"VwStreamSeek", [](Harness &h, uint8_t) { h.seek(); }},
    {"VwStreamTell", [](Harness &h, uint8_t) { h.tell(); }},
    {"VwSetUser",
     [](Harness &h, uint8_t) {
         uint64_t user1 = h.script.u64();
         h.setUser(user1, h.script.u64());
     }},
    {"VwSetSoRtn",
     [](Harness &h, uint8_t arg) {
         if ((arg & 7) < kCalledRoutines) {
             h.setCalled(static_cast<CalledRoutine>(arg & 7), static_cast<Registered>((arg >> 3) & 3));
             return;
         }
         int16_t id = otherRoutineId(h, arg);
         bool called =
             id == SORTN_BREAK || id == SORTN_SECTIONKIND || id == SORTN_IMAGEHEADER || id == SORTN_SCANLINE;
         if (!called)
             h.setSoRtn(id, (arg & 0x10) ? nullptr : reinterpret_cast<SoRtn>(neverCalledRoutine));
     }},
    {"VwStreamClose", [](Harness &h, uint8_t) { h.close(); }},
    {"VwStreamOpen",
     [](Harness &h, uint8_t arg) {
         uint16_t typeId = (arg & 0x80) ? h.script.u16() : FILEID_MACPAINT;
         // The host closes a document before it opens the next one.
         if (h.reference.held && typeId == FILEID_MACPAINT)
             typeId = FILEID_MACPAINT + 1;
         h.open(typeId, (arg & 0x40) && typeId == FILEID_MACPAINT);
     }},
    {"new proc block",
     [](Harness &h, uint8_t arg) {
         if (h.reference.held)
             h.close();
         h.freeProc();
         h.allocProc(arg & 1);
         if (arg & 2)
             h.localUp(localUpFailure(arg));
         h.sync();
     }},
    {"VwLocalUp", [](Harness &h, uint8_t arg) { h.localUp(localUpFailure(arg)); }},
    {"VwGetData",
     [](Harness &h, uint8_t) {
         uint8_t record[8];
         h.getData(record);
     }},
};

constexpr size_t kHostOperationCount = sizeof kHostOperations / sizeof kHostOperations[0];
static_assert(kHostOperationCount == 14, "stored inputs pick operations modulo 14");

} // namespace

void runHostOperation(Harness &h, uint8_t op) {
    uint8_t arg = h.script.byte();
    const HostOperation &operation = kHostOperations[op % kHostOperationCount];
    h.step = operation.name;
    operation.run(h, arg);
}

// The low three bits pick the action; the others are its argument.
void actInsideRoutine(Harness &h, uint8_t b) {
    uint8_t record[8];
    Registered r = static_cast<Registered>((b >> 3) & 3);
    switch (b & 7) {
    case 1:
        h.tell();
        h.getData(h.savedRecords[(b >> 5) & 3]);
        break;
    case 2:
        h.setUser(h.model.expected.user1 * 0x9E3779B97F4A7C15ull + b, ~h.model.expected.user2 ^ b);
        break;
    case 3:
    case 4: {
        // Keep one of the two in the host's hands while many lines are left,
        // so that the line cap can still end the call.
        CalledRoutine which = (b & 7) == 3 ? kScanLineRoutine : kBreakRoutine;
        CalledRoutine other = which == kScanLineRoutine ? kBreakRoutine : kScanLineRoutine;
        if (!isOwnRoutine(r) && !isOwnRoutine(h.registered[other]) &&
            h.model.expected.state.resume.linesLeft > MACPAINT_HEIGHT)
            r = kOwnRoutineA;
        h.setCalled(which, r);
        break;
    }
    case 5:
        h.setCalled((b & 0x40) ? kSectionKindRoutine : kImageHeaderRoutine, r);
        break;
    case 6:
        h.tell();
        break;
    case 7:
        h.getData(record);
        break;
    default:
        break;
    }
}
