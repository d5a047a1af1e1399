/* SPDX-License-Identifier: MIT */
/* What the module needs of the operating system: the process heap and a
 * non-continuable exception. One implementation per system; test builds link
 * a variant with an allocation-failure seam instead. */
#ifndef MACPAINT_PLATFORM_H
#define MACPAINT_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes `bytes` from the process heap, not cleared, or gives null. */
void *platformAlloc(size_t bytes);

/* Gives an allocation back; the outcome is not reported. */
void platformFree(void *block);

/* Raises a non-continuable exception with `code` and no arguments. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void platformRaiseNonContinuable(uint32_t code);

/* Ends the process through the runtime's standard report of a stack overrun. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void platformFailFastStackOverrun(void);

#if defined(MACPAINT_CHECKED)
/* The checked build's one lock over its record of blocks and records. */
void platformCheckedLock(void);
void platformCheckedUnlock(void);

/* A report line for a debugger as well: OutputDebugString on Windows. */
void platformCheckedDebugString(const char *line);

/* The calling thread's own record of the host routine it is in: zero at
 * first; null only when the system has no room for it. Plain thread-local
 * data would take in a threads library on Windows. */
typedef struct CheckedThread {
    const void *proc; /* the proc block the routine serves */
    int routine;      /* -1 outside every host routine */
    int made;         /* routine has been set to -1 */
} CheckedThread;
CheckedThread *platformCheckedThread(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
