// SPDX-License-Identifier: MIT
// The process heap, as a host on Windows expects the module to use it.
#include <windows.h>

#include "platform.h"

void *platformAlloc(size_t bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void platformFree(void *block) {
    HeapFree(GetProcessHeap(), 0, block);
}
