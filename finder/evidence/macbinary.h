// SPDX-License-Identifier: MIT
// The one reading of a MacBinary header, for the finder's evidence and for
// the container that holds a disk image: recognised by its structure,
// whatever its type code says.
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
    uint64_t dataOffset = 0;     // past the header and any secondary header
    uint64_t resourceOffset = 0; // past the data fork, padded to 128
    bool dataForkThere = false;  // the data fork lies wholly within the bytes given
    // The type is PNTG, or one a transfer writes in place of a type it lost
    // (BINA, ????, blanks, zeros): it names no other format.
    bool typeSaysNothing = false;
};

// Reads the first 128 of `count` bytes as a MacBinary header, by structure:
// a zero byte, a name of 1 to 63 bytes, zero bytes at 74 and 82, fork
// lengths within the field's signed range; then II by its CRC and the
// version it needs (129 up), III by 'mBIN', and I only when all that I
// leaves zero (99 to 127) is zero. version 0 when it is none.
MacBinary readMacBinary(const uint8_t *bytes, size_t count);

} // namespace mpf

#endif
