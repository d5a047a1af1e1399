// SPDX-License-Identifier: MIT
#include "crc16.h"

namespace mpf {

namespace {

// The CRC of each byte value, a byte at a time.
struct CrcTable {
    uint16_t value[256];
    constexpr CrcTable() : value() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte << 8;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) != 0 ? (crc << 1 ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
            value[byte] = static_cast<uint16_t>(crc);
        }
    }
};
constexpr CrcTable kCrcTable;

} // namespace

uint16_t crc16(const uint8_t *data, uint64_t count, uint16_t crc) {
    for (uint64_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(crc << 8 ^ kCrcTable.value[(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}

} // namespace mpf
