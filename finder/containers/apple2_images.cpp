// SPDX-License-Identifier: MIT
/* Apple II disk images around a ProDOS volume: the 2IMG header (".2mg"),
 * and 5.25-inch images in DOS 3.3's sector order (".do", ".dsk"), whose
 * blocks are put back in ProDOS order before the volume is read. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kTwoImgHeaderBytes = 64;
constexpr uint64_t kTrackBytes = 4096;
constexpr uint64_t kSectorBytes = 256;
constexpr uint64_t kFloppyBytes = 35 * kTrackBytes; // 140K: 280 blocks
constexpr uint64_t kBlockBytes = 512;

enum : uint32_t { kDosOrder = 0, kProdosOrder = 1 };

/* The DOS 3.3 sectors that hold the two halves of each of a track's eight
 * ProDOS blocks. */
constexpr uint8_t kFirstHalf[8] = {0, 13, 11, 9, 7, 5, 3, 1};
constexpr uint8_t kSecondHalf[8] = {14, 12, 10, 8, 6, 4, 2, 15};

uint64_t dosOffset(uint64_t prodosOffset) {
    const uint64_t block = prodosOffset / kBlockBytes, within = prodosOffset % kBlockBytes;
    const uint64_t track = block / 8, k = block % 8;
    const uint64_t sector = within < kSectorBytes ? kFirstHalf[k] : kSecondHalf[k];
    return track * kTrackBytes + sector * kSectorBytes + within % kSectorBytes;
}

/* Block 2, the volume directory's key block, as ProDOS order would have it. */
bool dosOrderHoldsProdos(Bytes bytes) {
    if (bytes.size != kFloppyBytes)
        return false;
    uint8_t key[3 * kBlockBytes] = {};
    for (uint64_t half = 4; half < 6; ++half)
        std::memcpy(key + half * kSectorBytes, bytes.data + dosOffset(half * kSectorBytes), kSectorBytes);
    return recogniseProdos({key, sizeof key});
}

struct TwoImg {
    uint32_t format;
    Bytes data;
};

bool twoImgOf(Bytes bytes, TwoImg &image) {
    if (!bytes.has(0, kTwoImgHeaderBytes) || std::memcmp(bytes.data, "2IMG", 4) != 0 ||
        le16(bytes.data + 8) < kTwoImgHeaderBytes)
        return false;
    image.format = le32(bytes.data + 12);
    image.data = bytes.sub(le32(bytes.data + 24), le32(bytes.data + 28));
    return image.format == kDosOrder || image.format == kProdosOrder;
}

/* The volume in ProDOS order: a view, or the blocks put back in order. */
void addVolume(Bytes data, bool dosOrder, Sink &sink) {
    FoundFile volume;
    volume.volume = true;
    if (!dosOrder) {
        volume.dataFork = data;
    } else if (data.size != kFloppyBytes) {
        sink.message("in DOS order, but of " + std::to_string(data.size) + " bytes, not a 140K disk's");
        volume.problems = true;
    } else if (std::vector<uint8_t> *blocks = sink.buffer(kFloppyBytes, "the disk's blocks")) {
        for (uint64_t at = 0; at < kFloppyBytes; at += kSectorBytes)
            std::memcpy(blocks->data() + at, data.data + dosOffset(at), kSectorBytes);
        volume.dataFork = {blocks->data(), kFloppyBytes};
    }
    sink.add(std::move(volume));
}

} // namespace

bool recogniseTwoImg(Bytes bytes) {
    TwoImg image;
    return twoImgOf(bytes, image);
}

void readTwoImg(Bytes bytes, Sink &sink) {
    TwoImg image{};
    if (!twoImgOf(bytes, image))
        return;
    if (image.data.size < le32(bytes.data + 28))
        sink.message("the image is cut: " + std::to_string(image.data.size) + " of its " +
                     std::to_string(le32(bytes.data + 28)) + " bytes are there");
    addVolume(image.data, image.format == kDosOrder, sink);
}

bool recogniseDosOrder(Bytes bytes) {
    return !recogniseProdos(bytes) && dosOrderHoldsProdos(bytes);
}

void readDosOrder(Bytes bytes, Sink &sink) {
    addVolume(bytes, true, sink);
}

} // namespace mpf
