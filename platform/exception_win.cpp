// SPDX-License-Identifier: MIT
// Non-continuable exception and fail-fast on Windows, and the seed of the
// stack guard's canary.
#include <windows.h>

#include "platform.h"

// The compiler's stack protector compares against this word. It starts as a
// fixed non-zero pattern and is reseeded once when the DLL is loaded, before
// any module code runs, the way the system's runtime seeds its own cookie.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's name for it
extern "C" uintptr_t __stack_chk_guard;
uintptr_t __stack_chk_guard = 0x2B992DDFA232ull;

void platformRaiseNonContinuable(uint32_t code) {
    RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // A handler cannot resume a non-continuable exception; this is unreachable.
    TerminateProcess(GetCurrentProcess(), code);
    __builtin_unreachable();
}

void platformFailFastStackOverrun(void) {
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): ends the process at
    // once, past every exception handler.
    __asm__ volatile("int $0x29" ::"c"(2));
    TerminateProcess(GetCurrentProcess(), 0xC0000409u);
    __builtin_unreachable();
}

// Same sources as the system's own cookie seeding: time, ids and counters.
__attribute__((no_stack_protector)) static uintptr_t freshCanary() {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uintptr_t canary = (static_cast<uintptr_t>(time.dwHighDateTime) << 32) ^ time.dwLowDateTime;
    canary ^= static_cast<uintptr_t>(GetCurrentProcessId()) << 16;
    canary ^= GetCurrentThreadId();
    canary ^= GetTickCount64() << 24;
    canary ^= static_cast<uintptr_t>(counter.QuadPart) << 32 ^ static_cast<uintptr_t>(counter.QuadPart);
    canary ^= reinterpret_cast<uintptr_t>(&canary);
    return canary ? canary : 0x2B992DDFA232ull;
}

extern "C" __attribute__((no_stack_protector)) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        __stack_chk_guard = freshCanary();
    return TRUE;
}
