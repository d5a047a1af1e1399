/* SPDX-License-Identifier: MIT */
// The checked build's watch over the host: which proc blocks and local file
// records the module made and released, where each document stands in the
// call order, and what the host's routines report. Every misuse becomes one
// line on standard error that begins "macpaint-check: ".
//
// Only a build with MACPAINT_CHECKED compiles any of it; the entry points
// reach it through the MP_CHECKED hooks below, which are nothing otherwise.
#ifndef MACPAINT_CHECKED_CHECKED_H
#define MACPAINT_CHECKED_CHECKED_H

#include "macpaint.h"

#if defined(MACPAINT_CHECKED)

#define MP_CHECKED(statement) statement

#ifdef __cplusplus
extern "C" {
#endif
// The routine table's check, for its C source: 0 stops the call.
int checkedGetRtns(const RtnTable *rtns, uint16_t level);
#ifdef __cplusplus
}

// What the entry point does after its check: go on as the release module
// does, or return at once without touching the host's objects.
enum class CheckedGo { On, Stop };

// A proc block argument: null, released, never made, or called from inside
// one of its own output routines where that is not allowed (Noted: outside
// what the contract promises, with an answer the documents give all the
// same). `routine` is the entry point's name.
enum class CheckedInside { Allowed, Noted, Forbidden };
CheckedGo checkedProc(const char *routine, const ProcBlock *proc, CheckedInside inside);

// The frame's entry points. Those that release replace the release's body,
// and keep what they release aside.
void checkedMadeProc(const ProcBlock *proc);
void checkedFreeProc(ProcBlock *proc);
CheckedGo checkedGetData(const void *resume, const ProcBlock *proc);
CheckedGo checkedSetData(const void *resume, const ProcBlock *proc);
CheckedGo checkedLocalUp(const HostFile *hostFile, LocalFile **localOut, const ProcBlock *proc);
void checkedLocalMade(const LocalFile *local, const ProcBlock *proc);
void checkedLocalDown(LocalFile *local, HostFile **hostFileOut);
CheckedGo checkedGetInfo(const void *answer, uint16_t infoId);

// The reading entry points: the call order and the local file record.
CheckedGo checkedOpen(const LocalFile *local, const FilterInfo *info, const ProcBlock *proc);
void checkedOpened(const ProcBlock *proc); // the block buffer is held
CheckedGo checkedClose(const ProcBlock *proc);
CheckedGo checkedSection(const ProcBlock *proc);
CheckedGo checkedRead(const LocalFile *local, const ProcBlock *proc);
CheckedGo checkedTell(const ProcBlock *proc);
// Also judges a restored resume record against the file, read from its start.
CheckedGo checkedSeek(const LocalFile *local, const ProcBlock *proc);

// Around every call of a host routine: an output routine of `proc`, or the
// host file's read or seek for it. A call back into the module from inside
// is judged by what the routine is.
enum class HostRoutine { SectionKind, ImageHeader, ScanLine, Break, FileRead, FileSeek };
struct CheckedHostCall {
    CheckedHostCall(const ProcBlock *proc, HostRoutine routine);
    ~CheckedHostCall();
    CheckedHostCall(const CheckedHostCall &) = delete;
    CheckedHostCall &operator=(const CheckedHostCall &) = delete;
    const void *outerProc;
    int outerRoutine;
};

// The proc block whose reader this is; only compared, never followed.
inline const ProcBlock *checkedProcOfReader(const BlockReader *reader) {
    return reinterpret_cast<const ProcBlock *>(reinterpret_cast<const char *>(reader) -
                                               offsetof(ReadingState, reader));
}

// The count the host file's read reported for a request of `asked` bytes.
void checkedDelivered(uint32_t delivered, uint32_t asked);
#endif

#else

#define MP_CHECKED(statement)

#endif

#endif
