// SPDX-License-Identifier: MIT
// The per-document block and the resume record the host copies in and out.
#include <string.h>

#include "macpaint.h"
#include "platform.h"

ProcBlock *VwAllocProc(void) {
    ProcBlock *proc = static_cast<ProcBlock *>(platformAlloc(sizeof(ProcBlock)));
    if (!proc)
        return nullptr;
    memset(proc, 0, sizeof *proc);
    proc->selfPtr = proc;
    return proc;
}

// The host may pass a byte copy of the block; the allocation is the one
// recorded inside it, never the address passed.
void VwFreeProc(ProcBlock *proc) {
    ProcBlock *allocation = proc->selfPtr;
    if (allocation)
        platformFree(allocation);
}

// The host promises no alignment for its 8 bytes.
void VwGetData(void *resume, ProcBlock *proc) {
    memcpy(resume, &proc->state.resume, sizeof(ResumeRecord));
}

void VwSetData(const void *resume, ProcBlock *proc) {
    memcpy(&proc->state.resume, resume, sizeof(ResumeRecord));
}

void VwSetUser(uint64_t user1, uint64_t user2, ProcBlock *proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}
