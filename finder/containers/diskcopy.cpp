// SPDX-License-Identifier: MIT
/* DiskCopy 4.2 images: an 84-byte header, the disk's sectors, then tag data
 * (ignored). The data checksum is checked; the volume inside is read either
 * way, and a mismatch is reported. */
#include <cstdio>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kHeaderBytes = 84;
constexpr uint32_t kSectorBytes = 512;

/* The image's checksum: each big-endian word added, then the sum rotated
 * right by one. */
uint32_t diskCopyChecksum(Bytes data) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i + 1 < data.size; i += 2) {
        sum += be16(data.data + i);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

} // namespace

bool recogniseDiskCopy(Bytes bytes) {
    if (!bytes.has(0, kHeaderBytes))
        return false;
    const uint8_t *h = bytes.data;
    const uint32_t dataBytes = be32(h + 64);
    if (be16(h + 82) != 0x0100 || h[0] > 63 || dataBytes == 0)
        return false;
    /* The header is 84 bytes of little structure: a volume inside, or the
     * checksum of the data, makes it an image (and not the patterns of a
     * MacPaint header that happen to look like one). */
    const Bytes data = bytes.sub(kHeaderBytes, dataBytes);
    if (recogniseAny(data) || (data.size == dataBytes && diskCopyChecksum(data) == be32(h + 72)))
        return true;
    /* A cut image still says what disk it is: one of the four sizes, and
     * the format code that goes with it. */
    static const uint32_t kDiskBytes[] = {400 * 1024, 800 * 1024, 720 * 1024, 1440 * 1024};
    return h[80] < 4 && dataBytes == kDiskBytes[h[80]] && data.size < dataBytes;
}

void readDiskCopy(Bytes bytes, Sink &sink) {
    const uint8_t *h = bytes.data;
    const uint32_t dataBytes = be32(h + 64);
    FoundFile volume;
    volume.volume = true;
    volume.dataFork = bytes.sub(kHeaderBytes, dataBytes);
    if (dataBytes % kSectorBytes != 0) {
        sink.message("the image says it holds " + std::to_string(dataBytes) +
                     " data bytes, which is no whole number of 512-byte sectors: it is damaged");
        volume.problems = true;
    }
    if (volume.dataFork.size < dataBytes) {
        sink.message("the image is cut: " + std::to_string(volume.dataFork.size) + " of its " +
                     std::to_string(dataBytes) + " data bytes are there");
        volume.problems = true;
    } else {
        const uint32_t computed = diskCopyChecksum(volume.dataFork);
        const uint32_t stored = be32(h + 72);
        if (computed != stored) {
            char text[128];
            (void)std::snprintf(text, sizeof text,
                                "the data checksum is %08X where the image says %08X: it may be damaged",
                                computed, stored);
            sink.message(text);
            volume.problems = true;
        }
    }
    sink.add(volume);
}

} // namespace mpf
