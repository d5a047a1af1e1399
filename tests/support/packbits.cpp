// SPDX-License-Identifier: MIT
#include "packbits.h"

#include <cstring>

#include "macpaint.h"

Bytes literal(const Bytes &bytes) {
    Bytes run{static_cast<uint8_t>(bytes.size() - 1)};
    run.insert(run.end(), bytes.begin(), bytes.end());
    return run;
}

Bytes repeatRaw(uint8_t count, uint8_t value) {
    return Bytes{count, value};
}

Bytes repeat(unsigned copies, uint8_t value) {
    return repeatRaw(static_cast<uint8_t>(257 - copies), value);
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes packLineLiterally(const uint8_t *line72) {
    return literal(Bytes(line72, line72 + 64)) + literal(Bytes(line72 + 64, line72 + 72));
}

Bytes packRaster(const Bytes &raster) {
    Bytes packed;
    for (size_t offset = 0; offset + MACPAINT_LINE_BYTES <= raster.size(); offset += MACPAINT_LINE_BYTES)
        packed = packed + packLineLiterally(raster.data() + offset);
    return packed;
}

Bytes macPaintFile(const Bytes &packed, uint8_t headerFill) {
    Bytes file(512, headerFill);
    return file + packed;
}

void putBigEndian32(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// The CRC that MacBinary II puts over the header's first 124 bytes.
uint16_t macBinaryCrc(const uint8_t *bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

Bytes packBits(const uint8_t *b, size_t count) {
    Bytes out;
    size_t i = 0;
    while (i < count) {
        size_t same = 1;
        while (i + same < count && same < 128 && b[i + same] == b[i])
            same++;
        if (same >= 2) {
            out.push_back(static_cast<uint8_t>(257 - same));
            out.push_back(b[i]);
            i += same;
            continue;
        }
        // A literal up to the next pair of equal bytes.
        size_t n = 1;
        while (i + n < count && n < 128 && !(i + n + 1 < count && b[i + n] == b[i + n + 1]))
            n++;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), b + i, b + i + n);
        i += n;
    }
    return out;
}

// A MacBinary II header as file transfer programs write it: name, type and
// creator, the data fork's length, dates, version bytes and CRC; the data
// fork follows, padded to a multiple of 128 bytes.
Bytes macBinaryFile(const Bytes &packed, const char type[4]) {
    Bytes fork = macPaintFile(packed);
    Bytes header(128, 0);
    const char name[] = "picture";
    header[1] = sizeof name - 1;
    memcpy(&header[2], name, sizeof name - 1);
    memcpy(&header[65], type, 4);
    memcpy(&header[69], "MPNT", 4);
    putBigEndian32(&header[83], static_cast<uint32_t>(fork.size()));
    putBigEndian32(&header[91], 0xA8B3C2D0u); // created, seconds since 1904
    putBigEndian32(&header[95], 0xA8B3C2D0u); // modified
    header[122] = 129;                        // written as MacBinary II
    header[123] = 129;                        // needed to read it
    uint16_t crc = macBinaryCrc(header.data(), 124);
    header[124] = static_cast<uint8_t>(crc >> 8);
    header[125] = static_cast<uint8_t>(crc);
    fork.resize((fork.size() + 127) / 128 * 128, 0);
    return header + fork;
}
