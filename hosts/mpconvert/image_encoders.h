/* SPDX-License-Identifier: MIT */
// The picture as a file: a 576 x 720 raster of 72-byte lines in which a 1 bit
// is a black pixel, the leftmost pixel in the high bit, as the module hands
// the lines over.
#ifndef MPCONVERT_IMAGE_ENCODERS_H
#define MPCONVERT_IMAGE_ENCODERS_H

#include <cstdint>
#include <string>
#include <vector>

// Binary PBM (P4): its bits mean what MacPaint's do, so the raster goes in as is.
std::vector<uint8_t> encodePbm(const std::vector<uint8_t> &raster);

// How hard encodePng works: the standard effort at about a plain encoder's
// speed; the smallest takes some tens of milliseconds a picture for the last
// few per cent (BENCHMARKS.md has the figures).
enum class PngEffort { standard, smallest };

// Set once, before any picture is encoded.
void choosePngEffort(PngEffort effort);

// A 1-bit grayscale PNG, the same bytes in every build. In PNG gray a 1 bit
// is white, so the bits are inverted. False, with a message, when the encoder
// fails.
bool encodePng(const std::vector<uint8_t> &raster, std::vector<uint8_t> &png, std::string &error);

#endif
