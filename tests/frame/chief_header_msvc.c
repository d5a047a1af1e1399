/* SPDX-License-Identifier: MIT */
/* The chief header as a C host built with the Microsoft compiler sees it:
 * compiled for x86_64-pc-windows-msvc, where every size and offset wall of
 * the header must hold as well. Syntax only, so no Windows SDK is needed. */
#include "macpaint.h"
#include "macpaint_routines.h"

#if !defined(_MSC_VER) || !defined(_WIN64)
#error "not compiled for the Microsoft x64 ABI"
#endif
MP_STATIC_ASSERT(sizeof(long) == 4, "the Microsoft ABI's long is 4 bytes");

/* A host sizes its info answer buffer by the header's bound. */
MP_STATIC_ASSERT(MACPAINT_INFO_ANSWER_MAX_BYTES == 12, "the widest info answer");

/* A host's own table of the routines it takes from the routine table. */
typedef struct HostRoutines {
    VwStreamOpenRtn streamOpen;
    VwStreamReadRtn streamRead;
    VwSetSoRtnRtn setSoRtn;
} HostRoutines;
MP_STATIC_ASSERT(sizeof(HostRoutines) == 3 * sizeof(VwRtn), "one pointer per routine");

/* The typed table: one pointer per routine, and the registration helpers. */
MP_STATIC_ASSERT(sizeof(MacPaintRoutines) == 17 * sizeof(VwRtn), "one pointer per routine");
MP_STATIC_ASSERT(sizeof(MacPaintOutputRoutines) == 4 * sizeof(SoRtn), "one pointer per output routine");
static void registerAll(const MacPaintRoutines *rtn, const MacPaintOutputRoutines *output, ProcBlock *proc) {
    macpaintSetOutputRoutines(rtn, output, proc);
}
void (*const useRegisterAll)(const MacPaintRoutines *, const MacPaintOutputRoutines *,
                             ProcBlock *) = registerAll;
int (*const useGetRoutines)(VwGetRtnsRtn, MacPaintRoutines *) = macpaintGetRoutines;
