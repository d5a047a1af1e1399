// SPDX-License-Identifier: MIT
#include "macbinary.h"

#include <cstring>

#include "byte_order.h"
#include "crc16.h"
#include "macpaint_geometry.h"

namespace mpf {

namespace {

constexpr size_t kHeaderBytes = MPF_MACBINARY_HEADER_BYTES;
constexpr uint32_t kForkMostBytes = 0x7FFFFFFF;

// Type codes that name no other format: the picture's own, and those a
// transfer writes in place of a lost one.
constexpr const char *kSayNothingTypes[] = {"PNTG", "pntg", "BINA", "????", "    ", "\0\0\0\0"};

uint64_t padded(uint64_t n) {
    return (n + kHeaderBytes - 1) / kHeaderBytes * kHeaderBytes;
}

} // namespace

MacBinary readMacBinary(const uint8_t *b, size_t count) {
    MacBinary header;
    if (count < kHeaderBytes || b[0] != 0 || b[1] < 1 || b[1] > 63 || b[74] != 0 || b[82] != 0)
        return header;
    const uint32_t dataBytes = be32(&b[83]), resourceBytes = be32(&b[87]);
    if (dataBytes > kForkMostBytes || resourceBytes > kForkMostBytes)
        return header;
    const bool crcGood = crc16(b, 124) == be16(&b[124]);
    if (memcmp(&b[102], "mBIN", 4) == 0) {
        header.version = 3;
    } else if (crcGood && b[123] >= 129) {
        header.version = 2;
    } else {
        // Without a CRC, only what MacBinary I leaves zero tells it apart.
        for (size_t i = 99; i < kHeaderBytes; ++i)
            if (b[i] != 0)
                return header;
        header.version = 1;
    }
    header.name.assign(reinterpret_cast<const char *>(&b[2]), b[1]);
    header.type.assign(reinterpret_cast<const char *>(&b[65]), 4);
    header.creator.assign(reinterpret_cast<const char *>(&b[69]), 4);
    header.dataForkBytes = dataBytes;
    header.resourceForkBytes = resourceBytes;
    header.dataOffset = kHeaderBytes + (header.version >= 2 ? padded(be16(&b[120])) : 0);
    header.resourceOffset = header.dataOffset + padded(dataBytes);
    header.dataForkThere = header.dataOffset + dataBytes <= count;
    for (const char *type : kSayNothingTypes)
        if (memcmp(&b[65], type, 4) == 0)
            header.typeSaysNothing = true;
    return header;
}

} // namespace mpf
