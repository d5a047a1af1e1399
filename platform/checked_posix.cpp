// SPDX-License-Identifier: MIT
// The checked build's lock on Linux; a report goes to standard error alone.
#include <pthread.h>

#include "platform.h"

namespace {
pthread_mutex_t gCheckedLock = PTHREAD_MUTEX_INITIALIZER;
}

void platformCheckedLock(void) {
    pthread_mutex_lock(&gCheckedLock);
}

void platformCheckedUnlock(void) {
    pthread_mutex_unlock(&gCheckedLock);
}

void platformCheckedDebugString(const char *) {}

CheckedThread *platformCheckedThread(void) {
    static thread_local CheckedThread thread;
    return &thread;
}
