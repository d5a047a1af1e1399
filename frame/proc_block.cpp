// SPDX-License-Identifier: MIT
// The per-document block and the resume record the host copies in and out.
#include <string.h>

#include "checked.h"
#include "macpaint.h"
#include "platform.h"

ProcBlock *VwAllocProc(void) {
    ProcBlock *proc = static_cast<ProcBlock *>(platformAlloc(sizeof(ProcBlock)));
    if (!proc)
        return nullptr;
    memset(proc, 0, sizeof *proc);
    proc->selfPtr = proc;
    MP_CHECKED(checkedMadeProc(proc));
    return proc;
}

// The host may pass a byte copy of the block; the allocation is the one
// recorded inside it, never the address passed.
void VwFreeProc(ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    checkedFreeProc(proc); // which keeps the block aside
    return;
#endif
    ProcBlock *allocation = proc->selfPtr;
    if (allocation)
        platformFree(allocation);
}

// The host promises no alignment for its 8 bytes.
void VwGetData(void *resume, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedGetData(resume, proc) == CheckedGo::Stop)
        return;
#endif
    memcpy(resume, &proc->state.resume, sizeof(ResumeRecord));
}

void VwSetData(const void *resume, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedSetData(resume, proc) == CheckedGo::Stop)
        return;
#endif
    memcpy(&proc->state.resume, resume, sizeof(ResumeRecord));
}

void VwSetUser(uint64_t user1, uint64_t user2, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedProc("VwSetUser", proc, CheckedInside::Allowed) == CheckedGo::Stop)
        return;
#endif
    proc->user1 = user1;
    proc->user2 = user2;
}
