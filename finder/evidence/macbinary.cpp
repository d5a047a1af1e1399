// SPDX-License-Identifier: MIT
#include "macbinary.h"

#include <cstring>

namespace mpf {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint32_t kForkMostBytes = 1u << 23;

uint32_t bigEndian32(const uint8_t *at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// CRC-16 with the polynomial 0x1021 from 0, as MacBinary II stores it.
uint16_t macBinaryCrc(const uint8_t *bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace

MacBinary readMacBinary(const uint8_t *b, size_t count) {
    MacBinary header;
    if (count < kHeaderBytes || b[0] != 0 || b[1] < 1 || b[1] > 63 || b[74] != 0 || b[82] != 0)
        return header;
    uint32_t dataBytes = bigEndian32(&b[83]), resourceBytes = bigEndian32(&b[87]);
    if (dataBytes >= kForkMostBytes || resourceBytes >= kForkMostBytes)
        return header;
    if (macBinaryCrc(b, 124) == (b[124] << 8 | b[125]) && b[123] >= 129)
        header.version = memcmp(&b[102], "mBIN", 4) == 0 ? 3 : 2;
    else
        header.version = 1;
    header.name.assign(reinterpret_cast<const char *>(&b[2]), b[1]);
    header.type.assign(reinterpret_cast<const char *>(&b[65]), 4);
    header.creator.assign(reinterpret_cast<const char *>(&b[69]), 4);
    header.dataForkBytes = dataBytes;
    header.resourceForkBytes = resourceBytes;
    return header;
}

} // namespace mpf
