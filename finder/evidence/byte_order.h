// SPDX-License-Identifier: MIT
// Multi-byte numbers as the formats store them: big-endian for everything of
// the Mac, little-endian for the Apple II's archives (and a header written
// byte-swapped by mistake).
#ifndef MPF_BYTE_ORDER_H
#define MPF_BYTE_ORDER_H

#include <cstdint>

namespace mpf {

inline uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

} // namespace mpf

#endif
