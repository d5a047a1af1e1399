// SPDX-License-Identifier: MIT
// A MacBinary header recognised by its structure, whatever its type code.
#ifndef MPF_MACBINARY_H
#define MPF_MACBINARY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mpf {

struct MacBinary {
    uint32_t version = 0; // 0 none, 1 (I: no CRC), 2 (II), 3 (III: 'mBIN' at 102)
    std::string name;     // bytes as stored
    std::string type;     // four bytes as stored
    std::string creator;
    uint32_t dataForkBytes = 0;
    uint32_t resourceForkBytes = 0;
};

// Reads the first 128 of `count` bytes as a MacBinary header, by structure:
// a zero byte, a name of 1 to 63 bytes, zero bytes at 74 and 82, and fork
// lengths below 2^23 (far above any picture's, far below the field's limit).
// version 0 when it is none.
MacBinary readMacBinary(const uint8_t *bytes, size_t count);

} // namespace mpf

#endif
