/* SPDX-License-Identifier: MIT */
// Bytes, lines and rasters made for tests, and hex text that shows them.
#ifndef MACPAINT_TESTS_TEST_BYTES_H
#define MACPAINT_TESTS_TEST_BYTES_H

#include <cstdio>
#include <string>

#include "packbits.h"
#include "recording_host.h"

inline Bytes filled(size_t count, uint8_t value) {
    return Bytes(count, value);
}

// count bytes first, first + step, ... (mod 256): no two neighbours alike.
inline Bytes rising(size_t count, uint8_t first = 1, uint8_t step = 7) {
    Bytes out(count);
    for (size_t i = 0; i < count; i++)
        out[i] = static_cast<uint8_t>(first + i * step);
    return out;
}

inline Bytes slice(const Bytes &bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

// Hex text of a byte range, so that a failing comparison shows have and want.
inline std::string hex(const uint8_t *bytes, size_t count) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < count; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
        if (i % 8 == 7 && i + 1 < count)
            out += ' ';
    }
    return out;
}

inline std::string hex(const Bytes &bytes) {
    return hex(bytes.data(), bytes.size());
}

inline std::string hex(const Line &line) {
    return hex(line.data(), line.size());
}

inline Line toLine(const Bytes &bytes) {
    Line line{};
    for (size_t i = 0; i < line.size() && i < bytes.size(); i++)
        line[i] = bytes[i];
    return line;
}

// A raster of 720 lines of 72 bytes of noise drawn from `seed`.
inline Bytes randomRaster(uint32_t seed) {
    Bytes raster(MACPAINT_HEIGHT * MACPAINT_LINE_BYTES);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : raster) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return raster;
}

// A raster whose byte i is i * step + i / 72 (mod 256): every line differs
// from its neighbours, and a wrong byte shows where it came from.
inline Bytes steppedRaster(unsigned step) {
    Bytes raster(MACPAINT_HEIGHT * MACPAINT_LINE_BYTES);
    for (size_t i = 0; i < raster.size(); i++)
        raster[i] = static_cast<uint8_t>(i * step + i / 72);
    return raster;
}

inline Line rasterLine(const Bytes &raster, size_t y) {
    Line line;
    std::copy(raster.begin() + y * MACPAINT_LINE_BYTES, raster.begin() + (y + 1) * MACPAINT_LINE_BYTES,
              line.begin());
    return line;
}

#endif
