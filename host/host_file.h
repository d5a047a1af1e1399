/* SPDX-License-Identifier: MIT */
/* The host's file object, as the host hands it to VwLocalUp.
 *
 * The object begins with a table of 8-byte routine pointers; the module calls
 * the read slot and the seek slot, always with the object itself first, and
 * never looks at what they return. Slots 0 and 2 belong to the host alone. */
#ifndef MACPAINT_HOST_FILE_H
#define MACPAINT_HOST_FILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostFile HostFile;

/* Reads at most `count` bytes (the module asks for 4096) from the file's
 * current position into `buffer`, moves the position on by as many, and
 * stores how many came in *delivered, which the module set to 0 before the
 * call. The result is never looked at: a read that fails is a read that
 * delivered nothing, and the module takes it as the end of the data (lines
 * of 0xFF from there). The resume record shows no trace of it either: a host
 * that must know keeps its own note of failed reads. */
typedef int32_t (*HostReadRtn)(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered);

/* Positions the file `offset` bytes past where it stood when the host called
 * VwStreamOpen: the module counts every position from there, not from the
 * start of the file. A host whose picture begins at byte B of its file (a
 * container, a prefix) seeks to B + offset. `origin` is always
 * HOST_SEEK_FROM_START (0); the result is never looked at. */
typedef int32_t (*HostSeekRtn)(HostFile *file, uint32_t origin, uint32_t offset);

typedef void (*HostFileRtn)(void);

struct HostFile {
    HostFileRtn slot0; /* the host's own */
    HostReadRtn read;  /* slot 1 */
    HostFileRtn slot2; /* the host's own */
    HostSeekRtn seek;  /* slot 3 */
    /* the host's own fields may follow */
};

/* The only origin the module passes: from the position of VwStreamOpen. */
#define HOST_SEEK_FROM_START 0u

#ifdef __cplusplus
}
#endif

#endif
