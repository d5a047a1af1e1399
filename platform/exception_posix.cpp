// SPDX-License-Identifier: MIT
// Stand-ins on Linux for the Windows exception and fail-fast calls.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include "platform.h"

// A non-continuable exception becomes PLATFORM_EXCEPTION_SIGNAL queued to the
// calling thread with the code as its value (si_code SI_QUEUE), so a host can
// see the code in an SA_SIGINFO handler. If a handler returns, the process ends.
void platformRaiseNonContinuable(uint32_t code) {
    union sigval value;
    value.sival_int = static_cast<int>(code);
    pthread_sigqueue(pthread_self(), SIGILL, value);
    abort();
}

// The C library's own stack-smashing report; the module defines the symbol
// for itself, so the library's is looked up behind it.
void platformFailFastStackOverrun(void) {
    using Report = void (*)(void);
    auto report = reinterpret_cast<Report>(dlsym(RTLD_NEXT, "__stack_chk_fail"));
    if (report)
        report();
    abort();
}
