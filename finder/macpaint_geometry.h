/* SPDX-License-Identifier: MIT */
/* The picture's geometry and the limits that follow from it, for the finder
 * and every host: a host that buffers, skips or caps bytes takes its numbers
 * from here, so that no two parts disagree on them. Plain C macros. */
#ifndef MACPAINT_GEOMETRY_H
#define MACPAINT_GEOMETRY_H

#define MPF_PICTURE_LINES          720u /* lines in every picture */
#define MPF_LINE_BYTES             72u  /* bytes of one line unpacked (576 pixels) */
#define MPF_PICTURE_HEADER_BYTES   512u /* the picture's header: a version and 38 patterns, then padding */
#define MPF_MACBINARY_HEADER_BYTES 128u /* a MacBinary header before it */

/* What the finder keeps of a file: every byte any reading of the module can
 * reach (both headers and 720 of the longest lines), with room to spare.
 * Bytes past it are never read, so a host need not hold more to examine. */
#define MPF_READS_MOST_BYTES (256u << 10)

#endif
