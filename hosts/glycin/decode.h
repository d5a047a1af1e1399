/* SPDX-License-Identifier: MIT */
/* The C side of the glycin loader: a whole file's bytes in, the picture out
 * as 8-bit grey, through the finder and the module. The Rust side speaks
 * glycin's protocol and calls only this. */
#ifndef GLYCIN_MACPAINT_DECODE_H
#define GLYCIN_MACPAINT_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What glycinMacPaintDecode answers. */
#define GLYCIN_DECODED      0 /* the picture is in `pixels` */
#define GLYCIN_NOT_MACPAINT 1 /* another format, or no picture data at all */
#define GLYCIN_DAMAGED      2 /* a MacPaint file the module could not read to the end */
#define GLYCIN_NO_MODULE    3 /* the module or the finder could not be loaded */
#define GLYCIN_NO_MEMORY    4

/* Decodes `count` bytes of one file into `pixels`, which holds
 * glycinMacPaintPixelBytes() bytes: rows of 576 bytes, 720 of them, 0 for a
 * black (1) bit and 255 for a white one. Whatever the answer, `message`
 * (of `messageBytes`, at least 1) gets one line for a person: why it
 * failed, or what the finder did to the file ("" when it needed nothing). */
int glycinMacPaintDecode(const uint8_t *bytes, size_t count, uint8_t *pixels, char *message,
                         size_t messageBytes);

uint32_t glycinMacPaintWidth(void);
uint32_t glycinMacPaintHeight(void);
size_t glycinMacPaintPixelBytes(void);

#ifdef __cplusplus
}
#endif

#endif
