// SPDX-License-Identifier: MIT
/* MacBinary I to III around another container (as disk images travel). A
 * MacBinary file that holds a picture is no container: the finder reads it
 * as a bare file does. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kHeaderBytes = 128;
constexpr uint32_t kMaxForkBytes = 0x7FFFFFFF;

uint64_t padded(uint64_t n) {
    return (n + 127) / 128 * 128;
}

} // namespace

bool parseMacBinary(Bytes bytes, MacBinaryHeader &header) {
    if (!bytes.has(0, kHeaderBytes))
        return false;
    const uint8_t *h = bytes.data;
    /* Zero where every version has zero, a name of 1 to 63 bytes, and
     * forks that fit the file; the type code is not evidence. */
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || h[1] < 1 || h[1] > 63)
        return false;
    const uint32_t dataBytes = be32(h + 83), resourceBytes = be32(h + 87);
    if (dataBytes > kMaxForkBytes || resourceBytes > kMaxForkBytes)
        return false;
    const uint16_t secondHeader = be16(h + 120);
    const bool crcGood = crc16(h, 124) == be16(h + 124);
    header.version = std::memcmp(h + 102, "mBIN", 4) == 0 ? 3 : crcGood && h[122] >= 129 ? 2 : 1;
    const uint64_t dataOffset = kHeaderBytes + (header.version >= 2 ? padded(secondHeader) : 0);
    if (dataOffset + dataBytes > bytes.size)
        return false;
    if (header.version == 1) {
        /* Without the CRC, insist on what MacBinary I leaves zero. */
        for (int i = 99; i < 128; ++i)
            if (h[i] != 0)
                return false;
    }
    header.name.assign(reinterpret_cast<const char *>(h + 2), h[1]);
    std::memcpy(header.type, h + 65, 4);
    std::memcpy(header.creator, h + 69, 4);
    header.dataOffset = dataOffset;
    header.dataBytes = dataBytes;
    header.resourceOffset = dataOffset + padded(dataBytes);
    header.resourceBytes = resourceBytes;
    return true;
}

bool recogniseMacBinaryContainer(Bytes bytes) {
    MacBinaryHeader header;
    return parseMacBinary(bytes, header) && recogniseAny(bytes.sub(header.dataOffset, header.dataBytes));
}

void readMacBinary(Bytes bytes, Sink &sink) {
    MacBinaryHeader header;
    if (!parseMacBinary(bytes, header))
        return;
    FoundFile file;
    file.components.push_back(header.name);
    std::memcpy(file.type, header.type, 4);
    std::memcpy(file.creator, header.creator, 4);
    file.dataFork = bytes.sub(header.dataOffset, header.dataBytes);
    file.resourceForkBytes = header.resourceBytes;
    if (!bytes.has(header.resourceOffset, header.resourceBytes) && header.resourceBytes > 0)
        sink.message("the resource fork runs past the end of the file");
    sink.add(std::move(file));
}

} // namespace mpf
