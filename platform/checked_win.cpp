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
