// SPDX-License-Identifier: MIT
// Helper program for the stack guard tests: overruns a stack buffer in its own
// code, so that the module's overrun handler runs, and reports on stdout what
// the process then sees. The parent test judges the report and the way this
// process ends.
//
// Usage: stack_overrun_child raise|failfast
//   raise     hostkit answers 1: the module raises the non-continuable exception
//   failfast  hostkit answers 0: the runtime's fail-fast ends the process
#include <stdint.h>
#include <string.h>

#include "hostkit_standin.h"

#if defined(_WIN32)
#include <stdio.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Exit code of a process whose handler saw the exception.
constexpr int kHandlerExit = 42;

volatile size_t overrunBytes = 64;

// Compiled with the stack protector on every function; writing 64 bytes into
// 16 tramples the guard word, which is checked on return.
__attribute__((noinline)) void overrunStackBuffer() {
    char buffer[16];
    for (size_t i = 0; i < overrunBytes; i++)
        buffer[i] = static_cast<char>(0x41 + i);
    __asm__ volatile("" ::"r"(buffer) : "memory"); // keep the stores
}

#if defined(_WIN32)

void say(const char *text) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

LONG CALLBACK onException(EXCEPTION_POINTERS *info) {
    char line[160];
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    snprintf(line, sizeof line, "exception code=0x%08lx flags=0x%lx params=%lu hostkit=%llu\n",
             static_cast<unsigned long>(record->ExceptionCode),
             static_cast<unsigned long>(record->ExceptionFlags),
             static_cast<unsigned long>(record->NumberParameters),
             static_cast<unsigned long long>(hostkitStandinQueryCount()));
    say(line);
    TerminateProcess(GetCurrentProcess(), kHandlerExit);
    return EXCEPTION_CONTINUE_SEARCH;
}

void installHandlers() {
    AddVectoredExceptionHandler(1, onException);
}

#else

// Signal handlers may only call async-signal-safe functions: no stdio.
void say(const char *text) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

char *appendHex(char *out, uint64_t value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    *out++ = '0';
    *out++ = 'x';
    while (n)
        *out++ = digits[--n];
    return out;
}

char *append(char *out, const char *text) {
    while (*text)
        *out++ = *text++;
    return out;
}

void onSigill(int, siginfo_t *info, void *) {
    char line[160];
    char *p = append(line, "sigill si_code=");
    p = append(p, info->si_code == SI_QUEUE ? "SI_QUEUE" : "other");
    p = append(p, " value=");
    p = appendHex(p, static_cast<uint32_t>(info->si_value.sival_int));
    p = append(p, " hostkit=");
    p = appendHex(p, hostkitStandinQueryCount());
    p = append(p, "\n");
    *p = 0;
    say(line);
    _exit(kHandlerExit);
}

// The C library's fail-fast ends in SIGABRT; report, then die of it.
void onSigabrt(int) {
    char line[64];
    char *p = append(line, "sigabrt hostkit=");
    p = appendHex(p, hostkitStandinQueryCount());
    p = append(p, "\n");
    *p = 0;
    say(line);
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

void installHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onSigill;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGILL, &action, nullptr);
    signal(SIGABRT, onSigabrt);
}

#endif

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "raise") != 0 && strcmp(argv[1], "failfast") != 0))
        return 2;
    hostkitStandinSetUseNewSBOHandler(strcmp(argv[1], "raise") == 0 ? 1 : 0);
    installHandlers();
    say("overrunning\n");
    overrunStackBuffer();
    say("survived\n");
    return 3;
}
