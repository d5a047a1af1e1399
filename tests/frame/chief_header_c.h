/* SPDX-License-Identifier: MIT */
/* Calls made by a host written in C (chief_header_c.c). */
#ifndef MACPAINT_TESTS_FRAME_CHIEF_HEADER_C_H
#define MACPAINT_TESTS_FRAME_CHIEF_HEADER_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Info answer 2, read as a C host reads it, or -1 when refused. */
int32_t cHostReadingStateBytes(void);

/* 1 when VwGetRtns gives a C host the addresses its own declarations name. */
int32_t cHostRoutineTableMatches(void);

/* 1 when macpaint_routines.h gives a C host every routine under its own
 * type, and registers each output routine at its id's position. */
int32_t cHostTypedTableMatches(void);

/* The ids 1 to 13 answered into a buffer of MACPAINT_INFO_ANSWER_MAX_BYTES,
 * or -1 when an answer ran past it. */
int32_t cHostInfoAnswersInBoundedBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
