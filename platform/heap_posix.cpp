// SPDX-License-Identifier: MIT
// The C heap stands in for the Windows process heap: take bytes, not
// cleared, or nothing; give them back without a report.
#include <stdlib.h>

#include "platform.h"

void *platformAlloc(size_t bytes) {
    return malloc(bytes);
}

void platformFree(void *block) {
    free(block);
}
