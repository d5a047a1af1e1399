// SPDX-License-Identifier: MIT
/* Archives that are not unpacked here: StuffIt and Compact Pro. They are
 * recognised so that the message can name them and say what to do. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

bool recogniseStuffIt(Bytes bytes) {
    static const char *const kClassic[] = {"SIT!", "ST46", "ST50", "ST60", "ST65",
                                           "STin", "STi2", "STi3", "STi4", "STmu"};
    if (bytes.has(0, 14) && std::memcmp(bytes.data + 10, "rLau", 4) == 0)
        for (const char *magic : kClassic)
            if (std::memcmp(bytes.data, magic, 4) == 0)
                return true;
    return bytes.has(0, 16) &&
           (std::memcmp(bytes.data, "StuffIt (c)1997-", 16) == 0 ||
            std::memcmp(bytes.data, "StuffIt!", 8) == 0 || std::memcmp(bytes.data, "StuffIt?", 8) == 0);
}

void readStuffIt(Bytes, Sink &sink) {
    sink.message(
        "StuffIt archives are not unpacked here: unpack it first (with a StuffIt expander), then convert "
        "the files it gives");
}

/* Compact Pro has no magic of its own: a first byte of 1 and a header
 * offset that points at a plausible table of contents. */
bool recogniseCompactPro(Bytes bytes) {
    if (!bytes.has(0, 8) || bytes.data[0] != 1)
        return false;
    const uint32_t offset = be32(bytes.data + 4);
    if (offset < 8 || !bytes.has(offset, 7))
        return false;
    const uint16_t entries = be16(bytes.data + offset + 4);
    const uint8_t commentBytes = bytes.data[offset + 6];
    return entries > 0 && entries < 10000 && bytes.has(offset + 7, commentBytes) &&
           offset + 7 + commentBytes + 2 < bytes.size;
}

void readCompactPro(Bytes, Sink &sink) {
    sink.message(
        "Compact Pro archives are not unpacked here: unpack it first (with a Compact Pro expander), then "
        "convert the files it gives");
}

} // namespace mpf
