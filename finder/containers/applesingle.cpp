// SPDX-License-Identifier: MIT
/* AppleSingle and AppleDouble, versions 1 and 2: a table of entries (data
 * fork, resource fork, real name, Finder info) by id, offset and length. An
 * AppleDouble header holds all but the data fork, which is the file beside
 * it (mpfOpenAppleDouble takes both). */
#include <cstring>

#include "container_internal.h"
#include "wrapper_signatures.h"

namespace mpf {

namespace {

constexpr uint32_t kHeaderBytes = 26; // magic, version, filler, entry count
constexpr uint32_t kEntryBytes = 12;

enum : uint32_t { kDataFork = 1, kResourceFork = 2, kRealName = 3, kFinderInfo = 9 };

/* The byte order the header is written in: big-endian as the format says,
 * or little-endian, as a few tools on other machines wrote it by mistake. */
enum class Order { None, Big, Little };

Order orderOf(Bytes bytes, uint32_t magic) {
    if (!bytes.has(0, kHeaderBytes))
        return Order::None;
    for (const Order order : {Order::Big, Order::Little}) {
        const auto u32 = order == Order::Big ? be32 : le32;
        const uint32_t version = u32(bytes.data + 4);
        if (u32(bytes.data) == magic && (version == 0x00010000 || version == 0x00020000))
            return order;
    }
    return Order::None;
}

} // namespace

bool recogniseAppleSingle(Bytes bytes) {
    return orderOf(bytes, kAppleSingleMagic) != Order::None;
}
bool recogniseAppleDouble(Bytes bytes) {
    return orderOf(bytes, kAppleDoubleMagic) != Order::None;
}

void readAppleSingle(Bytes bytes, Sink &sink) {
    const bool little = orderOf(bytes, kAppleSingleMagic) == Order::Little ||
                        orderOf(bytes, kAppleDoubleMagic) == Order::Little;
    const auto u16 = little ? le16 : be16;
    const auto u32 = little ? le32 : be32;
    if (little)
        sink.message("its numbers are stored little-endian, the reverse of the format's order; read so");
    uint32_t count = u16(bytes.data + 24);
    const uint64_t room = (bytes.size - kHeaderBytes) / kEntryBytes;
    if (count > room) {
        sink.message("the header lists " + std::to_string(count) + " entries where the file has room for " +
                     std::to_string(room));
        count = static_cast<uint32_t>(room);
    }
    FoundFile file;
    bool named = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = bytes.data + kHeaderBytes + static_cast<uint64_t>(i) * kEntryBytes;
        const uint32_t id = u32(e), offset = u32(e + 4), length = u32(e + 8);
        const Bytes part = bytes.sub(offset, length);
        if (part.size < length) {
            sink.message("entry " + std::to_string(id) + " runs past the end of the file (" +
                         std::to_string(part.size) + " of " + std::to_string(length) + " bytes there)");
            file.problems = true;
        }
        switch (id) {
        case kDataFork:
            file.dataFork = part;
            break;
        case kResourceFork:
            file.resourceForkBytes = length;
            break;
        case kRealName:
            if (!named && part.size > 0) {
                file.components.emplace_back(reinterpret_cast<const char *>(part.data),
                                             static_cast<size_t>(part.size < 255 ? part.size : 255));
                named = true;
            }
            break;
        case kFinderInfo:
            if (part.size >= 8) {
                std::memcpy(file.type, part.data, 4);
                std::memcpy(file.creator, part.data + 4, 4);
            }
            break;
        default:
            break;
        }
    }
    sink.add(std::move(file));
}

} // namespace mpf
