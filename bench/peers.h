/* SPDX-License-Identifier: MIT */
// The peers the module is measured against: libtiff's PackBits decoder on the
// same packed rows, and GraphicsMagick's MacPaint coder on the same file.
#ifndef MACPAINT_BENCH_PEERS_H
#define MACPAINT_BENCH_PEERS_H

#include <cstdint>
#include <vector>

#include "bench_inputs.h"

typedef struct tiff TIFF;

// A 576 x 720 one-bit PackBits TIFF in memory whose packed bytes are the
// MacPaint file's, line for line: either one strip of all 720 lines, as a
// reader that cares for speed would store it, or one strip per line. Opened
// for reading once, memory-mapped, so decoding copies nothing in first.
struct TiffDocument {
    enum Strips { OneStrip, StripPerLine };
    // libtiff's client I/O state: the bytes and a position in them.
    struct Io {
        Bytes *bytes;
        uint64_t position;
    };
    Bytes bytes;
    Io io{&bytes, 0};
    TIFF *tiff = nullptr;

    Strips strips;

    TiffDocument(const std::vector<Bytes> &packedRows, Strips layout);
    ~TiffDocument();
    TiffDocument(const TiffDocument &) = delete;
    TiffDocument &operator=(const TiffDocument &) = delete;

    // Decodes the whole picture into raster (720 x 72 bytes): one
    // TIFFReadEncodedStrip call, or one per line. False on any error.
    bool decode(uint8_t *raster);
};

void initGraphicsMagick(const char *argv0);

// BlobToImage of the file with the MAC coder, then DestroyImage. When raster
// is given, the pixels are also turned back into bits (black = 1) there.
// False when GraphicsMagick could not read the file.
bool graphicsMagickDecode(const Bytes &file, uint8_t *raster);

#endif
