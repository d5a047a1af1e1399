/* SPDX-License-Identifier: MIT */
// Building packed MacPaint data in a test: runs, lines and whole files.
#ifndef MACPAINT_TESTS_PACKBITS_H
#define MACPAINT_TESTS_PACKBITS_H

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A literal run: count byte n-1, then the n bytes (1 to 128).
Bytes literal(const Bytes &bytes);
// A repeat run with the raw count byte (0x80 to 0xFF), then the value.
Bytes repeatRaw(uint8_t count, uint8_t value);
// A repeat run of `copies` (2 to 128) of value, as an encoder writes it.
Bytes repeat(unsigned copies, uint8_t value);

Bytes operator+(Bytes a, const Bytes &b);

// PackBits as an encoder writes it: repeats of 2 to 128, literals of 1 to
// 128, never the count 0x80.
Bytes packBits(const uint8_t *bytes, size_t count);

// One 72-byte line packed as plain literals (72 = 64 + 8 bytes).
Bytes packLineLiterally(const uint8_t *line72);
// A whole raster of 720 x 72 bytes, each line packed literally.
Bytes packRaster(const Bytes &raster);

// A MacPaint file: a 512-byte header of `headerFill`, then the packed data.
Bytes macPaintFile(const Bytes &packed, uint8_t headerFill = 0);
// The same behind a 128-byte MacBinary header of file type `type`.
Bytes macBinaryFile(const Bytes &packed, const char type[4] = "PNTG");

// The CRC-16 (polynomial 0x1021, from 0) that MacBinary II puts over the
// header's first 124 bytes.
uint16_t macBinaryCrc(const uint8_t *bytes, size_t count);
void putBigEndian32(uint8_t *at, uint32_t value);

#endif
