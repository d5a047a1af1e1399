/* SPDX-License-Identifier: MIT */
/* The module's routines as a struct of typed pointers, filled in one call,
 * and the host's output routines registered each with its own signature: a
 * host that takes the routines from VwGetRtns needs no cast of its own.
 *
 * Header-only; C89 and later or C++98 and later. Everything here is static
 * inline, calls only what it is given, and keeps no state.
 *
 *   MacPaintRoutines rtn;
 *   if (!macpaintGetRoutines(getRtns, &rtn))    getRtns: the module's VwGetRtns
 *       ...the module is not what this header expects...
 *   ProcBlock *proc = rtn.allocProc();
 *   rtn.localUp(&file, &local, proc);
 *   macpaintSetOutputRoutines(&rtn, &output, proc); after VwLocalUp */
#ifndef MACPAINT_ROUTINES_H
#define MACPAINT_ROUTINES_H

#include "macpaint.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define MP_INLINE static inline
#elif defined(_MSC_VER)
#define MP_INLINE static __inline /* the Microsoft C compiler's spelling */
#elif defined(__GNUC__)
#define MP_INLINE static __inline__ /* C89 has no inline; GCC and clang spell it so there */
#else
#define MP_INLINE static
#endif

/* Every routine the table gives from level 30, under its slot's pointer type. */
typedef struct MacPaintRoutines {
    VwStreamOpenRtn streamOpen;       /* slot 0 */
    VwStreamSectionRtn streamSection; /* slot 1 */
    VwStreamReadRtn streamRead;       /* slot 2 */
    VwStreamTellRtn streamTell;       /* slot 3 */
    VwStreamSeekRtn streamSeek;       /* slot 4 */
    VwGetInfoRtn getInfo;             /* slot 5 */
    VwGetDataRtn getData;             /* slot 6 */
    VwSetDataRtn setData;             /* slot 7 */
    VwLocalUpRtn localUp;             /* slot 8 */
    VwLocalDownRtn localDown;         /* slot 9 */
    VwAllocProcRtn allocProc;         /* slot 10 */
    VwFreeProcRtn freeProc;           /* slot 11 */
    VwSetUserRtn setUser;             /* slot 12 */
    VwSetSoRtnRtn setSoRtn;           /* slot 13 */
    VwStreamCloseRtn streamClose;     /* slot 14 */
    VwRtn emptyRoutine;               /* slot 17 */
    VwDoSpecialRtn doSpecial;         /* slot 18 */
} MacPaintRoutines;

/* The host's four output routines; a null one is registered as null, which
 * the module takes as the empty routine (a null break routine answers 0). */
typedef struct MacPaintOutputRoutines {
    SoBreakRtn onBreak;             /* SORTN_BREAK */
    SoSectionKindRtn onSectionKind; /* SORTN_SECTIONKIND */
    SoImageHeaderRtn onImageHeader; /* SORTN_IMAGEHEADER */
    SoScanLineRtn onScanLine;       /* SORTN_SCANLINE */
} MacPaintOutputRoutines;

/* Calls getRtns (the module's VwGetRtns) at level 30 and fills *routines.
 * 1 when every routine came; 0 when getRtns is null or a slot is empty, and
 * then *routines is all null. */
MP_INLINE int macpaintGetRoutines(VwGetRtnsRtn getRtns, MacPaintRoutines *routines) {
#ifdef __cplusplus
    static const MacPaintRoutines none = {};
#else
    static const MacPaintRoutines none = {0};
#endif
    RtnTable table;
    int slot;
    *routines = none;
    if (!getRtns)
        return 0;
    for (slot = 0; slot < RTN_TABLE_SLOTS; slot++)
        table.slots[slot] = 0;
    getRtns(&table, 30);
    for (slot = RTN_STREAMOPEN; slot <= RTN_DOSPECIAL; slot++)
        if (slot != 15 && slot != 16 && !table.slots[slot]) /* 15 and 16 stay null */
            return 0;
    routines->streamOpen = (VwStreamOpenRtn)table.slots[RTN_STREAMOPEN];
    routines->streamSection = (VwStreamSectionRtn)table.slots[RTN_STREAMSECTION];
    routines->streamRead = (VwStreamReadRtn)table.slots[RTN_STREAMREAD];
    routines->streamTell = (VwStreamTellRtn)table.slots[RTN_STREAMTELL];
    routines->streamSeek = (VwStreamSeekRtn)table.slots[RTN_STREAMSEEK];
    routines->getInfo = (VwGetInfoRtn)table.slots[RTN_GETINFO];
    routines->getData = (VwGetDataRtn)table.slots[RTN_GETDATA];
    routines->setData = (VwSetDataRtn)table.slots[RTN_SETDATA];
    routines->localUp = (VwLocalUpRtn)table.slots[RTN_LOCALUP];
    routines->localDown = (VwLocalDownRtn)table.slots[RTN_LOCALDOWN];
    routines->allocProc = (VwAllocProcRtn)table.slots[RTN_ALLOCPROC];
    routines->freeProc = (VwFreeProcRtn)table.slots[RTN_FREEPROC];
    routines->setUser = (VwSetUserRtn)table.slots[RTN_SETUSER];
    routines->setSoRtn = (VwSetSoRtnRtn)table.slots[RTN_SETSORTN];
    routines->streamClose = (VwStreamCloseRtn)table.slots[RTN_STREAMCLOSE];
    routines->emptyRoutine = table.slots[RTN_DUMMY];
    routines->doSpecial = (VwDoSpecialRtn)table.slots[RTN_DOSPECIAL];
    return 1;
}

/* Each output routine registered under its id, with its own signature. Call
 * them after VwLocalUp, which resets every registration. */
MP_INLINE void macpaintSetBreakRtn(const MacPaintRoutines *rtn, SoBreakRtn onBreak, ProcBlock *proc) {
    rtn->setSoRtn(SORTN_BREAK, (SoRtn)onBreak, proc);
}

MP_INLINE void macpaintSetSectionKindRtn(const MacPaintRoutines *rtn, SoSectionKindRtn onSectionKind,
                                         ProcBlock *proc) {
    rtn->setSoRtn(SORTN_SECTIONKIND, (SoRtn)onSectionKind, proc);
}

MP_INLINE void macpaintSetImageHeaderRtn(const MacPaintRoutines *rtn, SoImageHeaderRtn onImageHeader,
                                         ProcBlock *proc) {
    rtn->setSoRtn(SORTN_IMAGEHEADER, (SoRtn)onImageHeader, proc);
}

MP_INLINE void macpaintSetScanLineRtn(const MacPaintRoutines *rtn, SoScanLineRtn onScanLine,
                                      ProcBlock *proc) {
    rtn->setSoRtn(SORTN_SCANLINE, (SoRtn)onScanLine, proc);
}

/* All four at once. */
MP_INLINE void macpaintSetOutputRoutines(const MacPaintRoutines *rtn, const MacPaintOutputRoutines *output,
                                         ProcBlock *proc) {
    macpaintSetBreakRtn(rtn, output->onBreak, proc);
    macpaintSetSectionKindRtn(rtn, output->onSectionKind, proc);
    macpaintSetImageHeaderRtn(rtn, output->onImageHeader, proc);
    macpaintSetScanLineRtn(rtn, output->onScanLine, proc);
}

#undef MP_INLINE

#ifdef __cplusplus
}
#endif

#endif
