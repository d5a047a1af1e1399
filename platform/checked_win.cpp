// SPDX-License-Identifier: MIT
// The checked build's lock on Windows, and its reports in the debugger too.
#include <windows.h>

#include "platform.h"

namespace {
SRWLOCK gCheckedLock = SRWLOCK_INIT;
}

void platformCheckedLock(void) {
    AcquireSRWLockExclusive(&gCheckedLock);
}

void platformCheckedUnlock(void) {
    ReleaseSRWLockExclusive(&gCheckedLock);
}

void platformCheckedDebugString(const char *line) {
    OutputDebugStringA(line);
}

// A TLS slot of the system's, taken once; each thread's record comes from
// the process heap on its first use and stays for the process's life.
namespace {
INIT_ONCE gSlotOnce = INIT_ONCE_STATIC_INIT;
DWORD gSlot = TLS_OUT_OF_INDEXES;

BOOL CALLBACK takeSlot(PINIT_ONCE, PVOID, PVOID *) {
    gSlot = TlsAlloc();
    return TRUE;
}
} // namespace

CheckedThread *platformCheckedThread(void) {
    InitOnceExecuteOnce(&gSlotOnce, takeSlot, nullptr, nullptr);
    if (gSlot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto *thread = static_cast<CheckedThread *>(TlsGetValue(gSlot));
    if (!thread) {
        thread = static_cast<CheckedThread *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *thread));
        if (thread)
            TlsSetValue(gSlot, thread);
    }
    return thread;
}
