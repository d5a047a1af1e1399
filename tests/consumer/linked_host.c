/* SPDX-License-Identifier: MIT */
/* A host that links the module when it is built, through the CMake package's
 * imported target or pkg-config's Libs, and asks it two things. */
#include <stdio.h>

#include <macpaint/macpaint.h>

int main(void) {
    uint8_t answer[2] = {0, 0};
    ProcBlock *proc;
    if (VwGetInfo(answer, 7) != 1 || (answer[0] | answer[1] << 8) != FILEID_MACPAINT) {
        fprintf(stderr, "linked_host: info 7 is not %d\n", FILEID_MACPAINT);
        return 1;
    }
    if (!(proc = VwAllocProc())) {
        fprintf(stderr, "linked_host: no proc block\n");
        return 1;
    }
    VwFreeProc(proc);
    printf("linked_host: the module reads file type %d\n", FILEID_MACPAINT);
    return 0;
}
