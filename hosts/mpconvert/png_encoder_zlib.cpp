// SPDX-License-Identifier: MIT
// PNG through zlib, for builds without libpng (the Windows cross build): the
// chunks are framed here, and zlib deflates the rows and computes the CRC-32
// of each chunk and the Adler-32 of the stream. The rows go in unfiltered and
// at zlib's default level, as libpng writes a 1-bit picture, so both builds
// write files of about the same size.
#include <zlib.h>

#include "image_encoders.h"
#include "macpaint.h"

namespace {

void putBigEndian32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t bytes) {
    putBigEndian32(out, static_cast<uint32_t>(bytes));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + bytes);
    putBigEndian32(out,
                   static_cast<uint32_t>(crc32(0, &out[typeAt], static_cast<uInt>(out.size() - typeAt))));
}

} // namespace

bool encodePng(const std::vector<uint8_t> &raster, std::vector<uint8_t> &png, std::string &error) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(kSignature, kSignature + sizeof kSignature);

    std::vector<uint8_t> header;
    putBigEndian32(header, MACPAINT_WIDTH);
    putBigEndian32(header, MACPAINT_HEIGHT);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, gray, deflate, no filter method, no interlace
    putChunk(png, "IHDR", header.data(), header.size());

    // Each row: filter type 0 (none), then the line with its bits inverted.
    std::vector<uint8_t> rows;
    rows.reserve(size_t{MACPAINT_HEIGHT} * (MACPAINT_LINE_BYTES + 1));
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        rows.push_back(0);
        for (size_t x = 0; x < MACPAINT_LINE_BYTES; x++)
            rows.push_back(static_cast<uint8_t>(~raster[y * MACPAINT_LINE_BYTES + x]));
    }
    uLongf packedBytes = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packedBytes);
    int status = compress2(packed.data(), &packedBytes, rows.data(), static_cast<uLong>(rows.size()),
                           Z_DEFAULT_COMPRESSION);
    if (status != Z_OK) {
        error = "zlib could not compress the picture (status " + std::to_string(status) + ")";
        return false;
    }
    putChunk(png, "IDAT", packed.data(), packedBytes);
    putChunk(png, "IEND", nullptr, 0);
    return true;
}
