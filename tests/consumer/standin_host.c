/* SPDX-License-Identifier: MIT */
/* A host that links the module and the stand-in optlib through their CMake
 * targets, sets option 112 through the stand-in's control call and sees
 * VwLocalUp size its local buffer by it. */
#include <stdio.h>

#include <macpaint/macpaint.h>
#include <optlib_standin.h>

int main(void) {
    const uint32_t kib = 64;
    HostFile file = {NULL, NULL, NULL, NULL};
    LocalFile *local = NULL;
    HostFile *back = NULL;
    ProcBlock *proc = VwAllocProc();
    uint32_t size;
    if (!proc)
        return 1;
    optlibStandinSetOption(OPTION_LOCALBUFKB, &kib, sizeof kib);
    VwLocalUp(&file, &local, proc);
    if (!local) {
        VwFreeProc(proc);
        return 1;
    }
    size = local->localBufSize;
    VwLocalDown(local, &back);
    VwFreeProc(proc);
    if (size != kib * 1024) {
        fprintf(stderr, "standin_host: local buffer of %u bytes, want %u\n", (unsigned)size,
                (unsigned)(kib * 1024));
        return 1;
    }
    printf("standin_host: the stand-in's option 112 gives a local buffer of %u bytes\n", (unsigned)size);
    return 0;
}
