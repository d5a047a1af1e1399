/* SPDX-License-Identifier: MIT */
/* The chief header as a C host built with the Microsoft compiler sees it:
 * compiled for x86_64-pc-windows-msvc, where every size and offset wall of
 * the header must hold as well. Syntax only, so no Windows SDK is needed. */
#include "macpaint.h"

#if !defined(_MSC_VER) || !defined(_WIN64)
#error "not compiled for the Microsoft x64 ABI"
#endif
MP_STATIC_ASSERT(sizeof(long) == 4, "the Microsoft ABI's long is 4 bytes");

/* A host's own table of the routines it takes from the routine table. */
typedef struct HostRoutines {
    VwStreamOpenRtn streamOpen;
    VwStreamReadRtn streamRead;
    VwSetSoRtnRtn setSoRtn;
} HostRoutines;
MP_STATIC_ASSERT(sizeof(HostRoutines) == 3 * sizeof(VwRtn), "one pointer per routine");
