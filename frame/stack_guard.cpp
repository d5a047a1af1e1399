// SPDX-License-Identifier: MIT
// The module's own handler for an overrun caught by the compiler's stack
// protector. The host decides, through hostkit, whether it wants to see an
// exception it can report or the runtime's fail-fast.
#include "host_libraries.h"
#include "platform.h"

#define STATUS_STACK_BUFFER_OVERRUN 0xC0000409u

// Hidden on Linux, so that the module's own guard code binds to this handler
// and the C library's stays untouched for everyone else.
#if defined(_WIN32)
#define MP_GUARD_HANDLER
#else
#define MP_GUARD_HANDLER __attribute__((visibility("hidden")))
#endif

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler calls this name
extern "C" __attribute__((noreturn, no_stack_protector)) MP_GUARD_HANDLER void __stack_chk_fail(void) {
    if (Win32VGetUseNewSBOHandler() != 0)
        platformRaiseNonContinuable(STATUS_STACK_BUFFER_OVERRUN);
    platformFailFastStackOverrun();
}
