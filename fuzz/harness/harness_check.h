/* SPDX-License-Identifier: MIT */
// How every part of the fuzz harness reports a departure: a message on
// stderr, then abort(), so that libFuzzer keeps the input.
#ifndef MACPAINT_FUZZ_HARNESS_CHECK_H
#define MACPAINT_FUZZ_HARNESS_CHECK_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("fuzz_protocol: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    fflush(stderr);
    abort();
}

#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fail(__VA_ARGS__);                                                                               \
    } while (0)

#endif
