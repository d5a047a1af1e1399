/* SPDX-License-Identifier: MIT */
// Inside the module: where each output routine id lives in the proc block,
// and one helper per calling form. Every helper takes the routine and the
// user values from the block at the moment of the call, because the host may
// change either from inside an earlier output routine.
#ifndef MACPAINT_FRAME_OUTPUT_ROUTINES_H
#define MACPAINT_FRAME_OUTPUT_ROUTINES_H

#include "checked.h"
#include "macpaint.h"

// Position of an output routine id in SoRtnTable, or -1 for an id that owns none.
int soPositionOfId(int id);

// Sets every position that an id owns to the empty routine; the positions
// of no id keep the zero the block was made with.
void resetSoRtnTable(ProcBlock *proc);

#define SOPOS_BREAK       9
#define SOPOS_SECTIONKIND 22
#define SOPOS_IMAGEHEADER 30
#define SOPOS_SCANLINE    36

// Null (no VwLocalUp yet) and the empty routine are never called: the first
// is no routine at all, the second would do nothing.
inline bool soRtnDoesSomething(SoRtn routine) {
    return routine != nullptr && routine != SODummy;
}

inline void callSectionKind(const ProcBlock *proc) {
    SoRtn routine = proc->SoRtnTable[SOPOS_SECTIONKIND];
    MP_CHECKED(CheckedHostCall hostCall(proc, HostRoutine::SectionKind));
    if (soRtnDoesSomething(routine))
        reinterpret_cast<SoSectionKindRtn>(routine)(SECTIONKIND_IMAGE, 0, 0, proc->user1, proc->user2);
}

inline void callImageHeader(const ProcBlock *proc) {
    SoRtn routine = proc->SoRtnTable[SOPOS_IMAGEHEADER];
    MP_CHECKED(CheckedHostCall hostCall(proc, HostRoutine::ImageHeader));
    if (soRtnDoesSomething(routine))
        reinterpret_cast<SoImageHeaderRtn>(routine)(&proc->state.imageHeader, proc->user1, proc->user2);
}

inline void callScanLine(const ProcBlock *proc) {
    SoRtn routine = proc->SoRtnTable[SOPOS_SCANLINE];
    MP_CHECKED(CheckedHostCall hostCall(proc, HostRoutine::ScanLine));
    if (soRtnDoesSomething(routine))
        reinterpret_cast<SoScanLineRtn>(routine)(proc->state.lineBuf, proc->user1, proc->user2);
}

// A break position with no routine of the host's answers 0: go on. A host
// that pauses has a routine there, and most of its answers say go on; the
// answer is tested where the call was made, so that the caller's test of it
// does not pass the odds on to the path without a call.
inline uint16_t callBreak(const ProcBlock *proc, uint32_t code) {
    SoRtn routine = proc->SoRtnTable[SOPOS_BREAK];
    if (__builtin_expect(soRtnDoesSomething(routine), 1)) {
        MP_CHECKED(CheckedHostCall hostCall(proc, HostRoutine::Break));
        uint16_t answer = reinterpret_cast<SoBreakRtn>(routine)(code, 0, proc->user1, proc->user2);
        if (__builtin_expect(answer != 0, 0))
            return answer;
    }
    return 0;
}

#endif
