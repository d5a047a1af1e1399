// SPDX-License-Identifier: MIT
#include "peers.h"

#include <cstring>

#include <magick/api.h>
#include <tiffio.h>

#include "bench_host.h"

namespace {

// libtiff's client I/O over a growing byte vector.
using TiffMemory = TiffDocument::Io;

tmsize_t tiffRead(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemory *m = static_cast<TiffMemory *>(handle);
    uint64_t available = m->position < m->bytes->size() ? m->bytes->size() - m->position : 0;
    uint64_t n = static_cast<uint64_t>(size) < available ? static_cast<uint64_t>(size) : available;
    memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiffWrite(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemory *m = static_cast<TiffMemory *>(handle);
    if (m->bytes->size() < m->position + static_cast<uint64_t>(size))
        m->bytes->resize(m->position + static_cast<uint64_t>(size));
    memcpy(m->bytes->data() + m->position, buffer, static_cast<size_t>(size));
    m->position += static_cast<uint64_t>(size);
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    TiffMemory *m = static_cast<TiffMemory *>(handle);
    if (whence == SEEK_SET)
        m->position = offset;
    else if (whence == SEEK_CUR)
        m->position += offset;
    else
        m->position = m->bytes->size() + offset;
    return m->position;
}

int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return static_cast<TiffMemory *>(handle)->bytes->size();
}

int tiffMap(thandle_t handle, void **base, toff_t *size) {
    TiffMemory *m = static_cast<TiffMemory *>(handle);
    *base = m->bytes->data();
    *size = m->bytes->size();
    return 1;
}

void tiffUnmap(thandle_t, void *, toff_t) {}

TIFF *openTiff(TiffMemory *memory, const char *mode) {
    return TIFFClientOpen("memory", mode, memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                          tiffUnmap);
}

} // namespace

TiffDocument::TiffDocument(const std::vector<Bytes> &packedRows, Strips layout) : strips(layout) {
    TIFFSetWarningHandler(nullptr);
    TIFF *out = openTiff(&io, "w");
    if (!out)
        return;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t{MACPAINT_WIDTH});
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t{MACPAINT_HEIGHT});
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (strips == OneStrip) {
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t{MACPAINT_HEIGHT});
        Bytes packed;
        for (const Bytes &row : packedRows)
            packed.insert(packed.end(), row.begin(), row.end());
        TIFFWriteRawStrip(out, 0, packed.data(), static_cast<tmsize_t>(packed.size()));
    } else {
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1);
        for (size_t row = 0; row < packedRows.size(); row++) {
            Bytes packed = packedRows[row]; // libtiff takes a non-const buffer
            TIFFWriteRawStrip(out, static_cast<uint32_t>(row), packed.data(),
                              static_cast<tmsize_t>(packed.size()));
        }
    }
    TIFFClose(out);
    io.position = 0;
    tiff = openTiff(&io, "r");
}

TiffDocument::~TiffDocument() {
    if (tiff)
        TIFFClose(tiff);
}

bool TiffDocument::decode(uint8_t *raster) {
    if (!tiff)
        return false;
    if (strips == OneStrip)
        return TIFFReadEncodedStrip(tiff, 0, raster, tmsize_t{kRasterBytes}) == tmsize_t{kRasterBytes};
    bool ok = true;
    for (uint32_t strip = 0; strip < MACPAINT_HEIGHT; strip++)
        ok &= TIFFReadEncodedStrip(tiff, strip, raster + size_t{strip} * MACPAINT_LINE_BYTES,
                                   MACPAINT_LINE_BYTES) == MACPAINT_LINE_BYTES;
    return ok;
}

void initGraphicsMagick(const char *argv0) {
    InitializeMagick(argv0);
    // One thread per document, as every other row.
    SetMagickResourceLimit(ThreadsResource, 1);
}

bool graphicsMagickDecode(const Bytes &file, uint8_t *raster) {
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    ImageInfo *info = CloneImageInfo(nullptr);
    strcpy(info->magick, "MAC");
    Image *image = BlobToImage(info, file.data(), file.size(), &exception);
    bool ok = image && image->columns == MACPAINT_WIDTH && image->rows == MACPAINT_HEIGHT;
    if (ok && raster) {
        for (long y = 0; ok && y < MACPAINT_HEIGHT; y++) {
            const PixelPacket *pixels = AcquireImagePixels(image, 0, y, MACPAINT_WIDTH, 1, &exception);
            ok = pixels != nullptr;
            for (int x = 0; ok && x < MACPAINT_WIDTH; x += 8) {
                uint8_t bits = 0;
                for (int b = 0; b < 8; b++)
                    bits = static_cast<uint8_t>(bits << 1 | (pixels[x + b].red < MaxRGB / 2 ? 1 : 0));
                raster[y * MACPAINT_LINE_BYTES + x / 8] = bits;
            }
        }
    }
    if (image)
        DestroyImage(image);
    DestroyImageInfo(info);
    DestroyExceptionInfo(&exception);
    return ok;
}
