/* SPDX-License-Identifier: MIT */
/* A host written in C: the chief header compiles as C11, and its
 * declarations link from C. */
#include "macpaint.h"
#include "macpaint_routines.h"

#include <string.h>

#include "chief_header_c.h"

/* Exercises the module from plain C and boils each check down to one integer that a caller in
   another language can test. Two of the checks compare routine addresses obtained through the
   table with the addresses the C declarations name, and two read info answers into small local
   buffers. The typed-table check also runs a proc block through its life: allocate, local up,
   register, local down, free. No check depends on another, so they can be called in any order. */
int32_t cHostReadingStateBytes(void) {
    uint8_t answer[2] = {0, 0};
    if (VwGetInfo(answer, 2) != 1)
        return -1;
    /* The answer is little-endian, so the second byte is the high one: 0x70, 0x04 reads as 0x0470,
       or 1136. */
    return answer[0] | answer[1] << 8;
}

int32_t cHostRoutineTableMatches(void) {
    RtnTable table;
    /* The table starts uninitialised. Level 30 makes VwGetRtns write every slot, so both slots
       compared below hold real values. */
    VwGetRtns(&table, 30);
    return table.slots[RTN_STREAMOPEN] == (VwRtn)VwStreamOpen && table.slots[RTN_DUMMY] == SODummy;
}

static uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    return (uint16_t)(code + zero + user1 + user2);
}
static void onSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    (void)kind, (void)zero1, (void)zero2, (void)user1, (void)user2;
}
static void onImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    (void)header, (void)user1, (void)user2;
}
static void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    (void)line, (void)user1, (void)user2;
}

int32_t cHostTypedTableMatches(void) {
    MacPaintRoutines rtn;
    static const MacPaintOutputRoutines output = {onBreak, onSectionKind, onImageHeader, onScanLine};
    HostFile file = {NULL, NULL, NULL, NULL};
    LocalFile *local = NULL;
    HostFile *back = NULL;
    ProcBlock *proc;
    int32_t matches;
    /* A null getter must answer 0 and still clear the table: rtn was uninitialised, so a null
       streamOpen shows the helper wrote it. */
    if (macpaintGetRoutines(NULL, &rtn) != 0 || rtn.streamOpen)
        return 0;
    if (macpaintGetRoutines(VwGetRtns, &rtn) != 1)
        return 0;
    /* No casts here, unlike in the untyped check, so each field must also have a type that C lets
       it compare with its routine. */
    matches = rtn.streamOpen == VwStreamOpen && rtn.streamSection == VwStreamSection &&
              rtn.streamRead == VwStreamRead && rtn.streamTell == VwStreamTell &&
              rtn.streamSeek == VwStreamSeek && rtn.getInfo == VwGetInfo && rtn.getData == VwGetData &&
              rtn.setData == VwSetData && rtn.localUp == VwLocalUp && rtn.localDown == VwLocalDown &&
              rtn.allocProc == VwAllocProc && rtn.freeProc == VwFreeProc && rtn.setUser == VwSetUser &&
              rtn.setSoRtn == VwSetSoRtn && rtn.streamClose == VwStreamClose && rtn.emptyRoutine == SODummy &&
              rtn.doSpecial == VwDoSpecial;

    /* Each output routine lands at its id's position (break 9, section kind
     * 22, image header 30, scan line 36); a null one is the empty routine. */
    if (!(proc = rtn.allocProc()))
        return 0;
    /* Must come before registration, because VwLocalUp resets the output routine table and would
       wipe routines set earlier. */
    rtn.localUp(&file, &local, proc);
    macpaintSetOutputRoutines(&rtn, &output, proc);
    matches = matches && proc->SoRtnTable[9] == (SoRtn)onBreak &&
              proc->SoRtnTable[22] == (SoRtn)onSectionKind && proc->SoRtnTable[30] == (SoRtn)onImageHeader &&
              proc->SoRtnTable[36] == (SoRtn)onScanLine;
    macpaintSetScanLineRtn(&rtn, NULL, proc);
    matches = matches && proc->SoRtnTable[36] == (SoRtn)SODummy;
    /* If no record was made there is nothing to release; back then stays null and the result is 0. */
    if (local)
        rtn.localDown(local, &back);
    /* The block goes last, after its table has been read and the local record released. */
    rtn.freeProc(proc);
    return matches && local && back == &file;
}

int32_t cHostInfoAnswersInBoundedBuffer(void) {
    int32_t answered = 0;
    for (uint16_t id = 1; id <= 13; id++) {
        uint8_t buffer[MACPAINT_INFO_ANSWER_MAX_BYTES + 4];
        memset(buffer, 0xA5, sizeof buffer);
        /* Each accepted id adds 1, so 13 means that all were answered. The four bytes past the
           bound act as a guard area. */
        answered += VwGetInfo(buffer, id);
        for (size_t i = MACPAINT_INFO_ANSWER_MAX_BYTES; i < sizeof buffer; i++)
            if (buffer[i] != 0xA5)
                return -1;
    }
    return answered;
}
