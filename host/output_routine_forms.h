/* SPDX-License-Identifier: MIT */
/* The host's output routines: the ids the host registers them under and the
 * forms in which the module calls them. Every call passes the proc block's two
 * user values last, unchanged. */
#ifndef MACPAINT_OUTPUT_ROUTINE_FORMS_H
#define MACPAINT_OUTPUT_ROUTINE_FORMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A registered routine of no fixed form; each id is called in its own form. */
typedef void (*SoRtn)(void);

#define SORTN_BREAK       5
#define SORTN_SECTIONKIND 18
#define SORTN_IMAGEHEADER 26
#define SORTN_SCANLINE    30

#define SORTN_FIRST_ID 1
#define SORTN_LAST_ID  145

#define SECTIONKIND_IMAGE 4
#define BREAK_LINE        8
#define BREAK_END         2

struct ImageHeader;

/* SORTN_BREAK, once after every line: lines 1 to 719 get BREAK_LINE, and
 * after it a non-zero answer (its low 16 bits) ends the VwStreamRead call,
 * 0 lets it go on; line 720 gets BREAK_END instead, and no BREAK_LINE, and
 * its answer is ignored. `zero` is always 0. */
typedef uint16_t (*SoBreakRtn)(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2);

/* SORTN_SECTIONKIND: kind is SECTIONKIND_IMAGE; both zeros are 0. */
typedef void (*SoSectionKindRtn)(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1,
                                 uint64_t user2);

/* SORTN_IMAGEHEADER: the record lives in the proc block. */
typedef void (*SoImageHeaderRtn)(const struct ImageHeader *header, uint64_t user1, uint64_t user2);

/* SORTN_SCANLINE: 72 bytes, valid only for the duration of the call. */
typedef void (*SoScanLineRtn)(const uint8_t *line, uint64_t user1, uint64_t user2);

#ifdef __cplusplus
}
#endif

#endif
