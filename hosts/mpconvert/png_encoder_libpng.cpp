// SPDX-License-Identifier: MIT
// PNG through libpng, where the build has it.
#include <png.h>

#include "image_encoders.h"
#include "macpaint.h"

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

} // namespace

bool encodePng(const std::vector<uint8_t> &raster, std::vector<uint8_t> &png, std::string &error) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        error = "libpng could not start";
        return false;
    }
    // libpng reports its errors by longjmp; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(writer))) { // NOLINT(cert-err52-cpp): libpng's own error path
        png_destroy_write_struct(&writer, &info);
        error = "libpng could not encode the picture";
        return false;
    }
    png_set_write_fn(writer, &png, appendBytes, flushNothing);
    png_set_IHDR(writer, info, MACPAINT_WIDTH, MACPAINT_HEIGHT, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    png_set_invert_mono(writer);
    for (int y = 0; y < MACPAINT_HEIGHT; y++)
        png_write_row(writer, &raster[static_cast<size_t>(y) * MACPAINT_LINE_BYTES]);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}
