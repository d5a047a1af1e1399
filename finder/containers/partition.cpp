// SPDX-License-Identifier: MIT
/* The Apple partition map of hard disk and CD images: a driver descriptor in
 * block 0, then one 512-byte entry a partition. Each HFS or MFS partition is
 * read as a volume, in a folder of its name when there are several. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kBlockBytes = 512;
constexpr uint32_t kMaxPartitions = 256;

bool isVolumeType(const std::string &type) {
    return type == "Apple_HFS" || type == "Apple_MFS" || type == "Apple_HFSX";
}

} // namespace

bool recognisePartitionMap(Bytes bytes) {
    return bytes.has(0, 2 * kBlockBytes) && be16(bytes.data) == 0x4552 &&
           be16(bytes.data + kBlockBytes) == 0x504D;
}

void readPartitionMap(Bytes bytes, Sink &sink) {
    uint32_t count = be32(bytes.data + kBlockBytes + 4);
    if (count > kMaxPartitions || !bytes.has(kBlockBytes, static_cast<uint64_t>(count) * kBlockBytes)) {
        sink.message("the map claims " + std::to_string(count) + " entries; reading those that are there");
        count = kMaxPartitions;
    }
    std::vector<FoundFile> volumes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = kBlockBytes * (1 + static_cast<uint64_t>(i));
        if (!bytes.has(at, kBlockBytes) || be16(bytes.data + at) != 0x504D)
            break;
        const uint8_t *e = bytes.data + at;
        const std::string name(reinterpret_cast<const char *>(e + 16),
                               strnlen(reinterpret_cast<const char *>(e + 16), 32));
        const std::string type(reinterpret_cast<const char *>(e + 48),
                               strnlen(reinterpret_cast<const char *>(e + 48), 32));
        if (!isVolumeType(type))
            continue;
        const uint64_t start = be32(e + 8) * kBlockBytes, blocks = be32(e + 12);
        FoundFile volume;
        volume.volume = true;
        volume.components.push_back(name.empty() ? "partition " + std::to_string(i + 1) : name);
        volume.dataFork = bytes.sub(start, blocks * kBlockBytes);
        if (volume.dataFork.size < blocks * kBlockBytes) {
            sink.message("partition " + std::to_string(i + 1) + " runs past the end of the image");
            volume.problems = true;
        }
        volumes.push_back(std::move(volume));
    }
    if (volumes.empty())
        sink.message("the map lists no HFS or MFS partition");
    /* One volume needs no folder of its own. */
    if (volumes.size() == 1)
        volumes[0].components.clear();
    for (FoundFile &volume : volumes)
        sink.add(std::move(volume));
}

} // namespace mpf
