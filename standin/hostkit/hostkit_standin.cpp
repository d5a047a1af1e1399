// SPDX-License-Identifier: MIT
// STAND-IN for the host's hostkit: one answer, set through the control call,
// safe to ask and change from many threads at once (one operating-system
// lock, as in the optlib stand-in).
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "hostkit_standin.h"

namespace {

// Both guarded by the lock.
int32_t useNewHandler = 0;
uint64_t queryCount = 0;

#if defined(_WIN32)
SRWLOCK answerLock = SRWLOCK_INIT;
struct Locked {
    Locked() { AcquireSRWLockExclusive(&answerLock); }
    ~Locked() { ReleaseSRWLockExclusive(&answerLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
#else
pthread_mutex_t answerLock = PTHREAD_MUTEX_INITIALIZER;
struct Locked {
    Locked() { pthread_mutex_lock(&answerLock); }
    ~Locked() { pthread_mutex_unlock(&answerLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
#endif

} // namespace

int32_t Win32VGetUseNewSBOHandler(void) {
    Locked lock;
    queryCount++;
    return useNewHandler;
}

void hostkitStandinSetUseNewSBOHandler(int32_t answer) {
    Locked lock;
    useNewHandler = answer;
}

uint64_t hostkitStandinQueryCount(void) {
    Locked lock;
    return queryCount;
}
