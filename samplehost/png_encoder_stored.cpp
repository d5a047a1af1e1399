// PNG without a compression library: the image data go into zlib's stored
// (uncompressed) blocks, so the file is exact and about the size of the
// raster. Builds that have no libpng (the Windows cross build) use this.
#include <cstring>

#include "crc32.h"
#include "image_encoders.h"
#include "macpaint.h"

namespace {

constexpr size_t kStoredBlockMaxBytes = 65535;

void putBigEndian32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &data) {
    putBigEndian32(out, static_cast<uint32_t>(data.size()));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian32(out, crc32(0, &out[typeAt], out.size() - typeAt));
}

uint32_t adler32(const std::vector<uint8_t> &bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored blocks: header, blocks of at most 65535 bytes, Adler-32.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t offset = 0;
    do {
        size_t bytes =
            data.size() - offset < kStoredBlockMaxBytes ? data.size() - offset : kStoredBlockMaxBytes;
        bool last = offset + bytes == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(bytes));
        out.push_back(static_cast<uint8_t>(bytes >> 8));
        out.push_back(static_cast<uint8_t>(~bytes));
        out.push_back(static_cast<uint8_t>(~bytes >> 8));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(offset),
                   data.begin() + static_cast<ptrdiff_t>(offset + bytes));
        offset += bytes;
    } while (offset < data.size());
    putBigEndian32(out, adler32(data));
    return out;
}

} // namespace

bool encodePng(const std::vector<uint8_t> &raster, std::vector<uint8_t> &png, std::string &) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(kSignature, kSignature + sizeof kSignature);

    std::vector<uint8_t> header;
    putBigEndian32(header, MACPAINT_WIDTH);
    putBigEndian32(header, MACPAINT_HEIGHT);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, gray, deflate, no filter method, no interlace
    putChunk(png, "IHDR", header);

    // Each row: filter type 0 (none), then the line with its bits inverted.
    std::vector<uint8_t> rows;
    rows.reserve(size_t{MACPAINT_HEIGHT} * (MACPAINT_LINE_BYTES + 1));
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        rows.push_back(0);
        for (size_t x = 0; x < MACPAINT_LINE_BYTES; x++)
            rows.push_back(static_cast<uint8_t>(~raster[y * MACPAINT_LINE_BYTES + x]));
    }
    putChunk(png, "IDAT", zlibStored(rows));
    putChunk(png, "IEND", {});
    return true;
}
