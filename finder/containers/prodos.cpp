// SPDX-License-Identifier: MIT
/* ProDOS volumes, in block order (as ShrinkIt's disk images and ".po" files
 * hold them): 512-byte blocks, the volume directory's key block at 2, each
 * directory a chain of blocks of 39-byte entries. A file is a seedling (one
 * data block), a sapling (an index block of 256), a tree (a master index of
 * index blocks) or an extended file (a key block naming a data fork and a
 * resource fork, and the Mac's Finder info). A block number of 0 in an
 * index is a sparse block: zeros. All numbers are little-endian. */
#include <cstring>
#include <set>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kBlockBytes = 512;
constexpr uint32_t kVolumeKeyBlock = 2;
constexpr uint32_t kEntryBytes = 0x27;
constexpr uint32_t kEntriesPerBlock = 0x0D;
constexpr uint32_t kMaxDirectoryBlocks = 4096;

enum : uint32_t {
    kSeedling = 1,
    kSapling = 2,
    kTree = 3,
    kExtended = 5,
    kSubdirectory = 0xD,
    kSubdirectoryHeader = 0xE,
    kVolumeHeader = 0xF
};

struct Volume {
    Bytes bytes;
    uint32_t blocks; // as the volume directory says, clipped to the bytes there
    std::set<uint32_t> directoriesSeen;
};

/* The name with the lower-case letters GS/OS marks in the version fields. */
std::string nameOf(const uint8_t *entry, uint16_t caseBits) {
    const uint32_t length = entry[0] & 0x0F;
    std::string name(reinterpret_cast<const char *>(entry + 1), length);
    if ((caseBits & 0x8000) != 0)
        for (uint32_t i = 0; i < length && i < 15; ++i)
            if ((caseBits >> (14 - i) & 1) != 0 && name[i] >= 'A' && name[i] <= 'Z')
                name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

const uint8_t *block(const Volume &v, uint32_t number) {
    return number < v.blocks ? v.bytes.data + number * kBlockBytes : nullptr;
}

/* The fork whose key block is `key`, of `storage` type and `eof` bytes. */
Bytes readFork(const Volume &v, uint32_t storage, uint32_t key, uint32_t eof, const std::string &name,
               Sink &sink, bool &problems) {
    if (eof == 0)
        return {};
    if (storage == kSeedling) {
        if (block(v, key) == nullptr) {
            sink.message(name + ": its block lies outside the volume");
            problems = true;
            return {};
        }
        return {block(v, key), eof < kBlockBytes ? eof : kBlockBytes};
    }
    if (storage != kSapling && storage != kTree) {
        sink.message(name + ": of storage type " + std::to_string(storage) + ", which is not read here");
        problems = true;
        return {};
    }
    const uint64_t most = (storage == kSapling ? 256 : 128 * 256) * kBlockBytes;
    const uint64_t length = eof < most ? eof : most;
    std::vector<uint8_t> *buffer = sink.buffer(length, "a file's blocks");
    if (buffer == nullptr) {
        problems = true;
        return {};
    }
    bool outside = false;
    auto pointer = [&](const uint8_t *index, uint32_t i) {
        return uint32_t{index[i]} | uint32_t{index[256 + i]} << 8;
    };
    auto copyIndex = [&](const uint8_t *index, uint64_t at) {
        for (uint32_t i = 0; i < 256 && at < length; ++i, at += kBlockBytes) {
            const uint32_t number = pointer(index, i);
            const uint64_t take = length - at < kBlockBytes ? length - at : kBlockBytes;
            if (number == 0)
                continue; // sparse: the buffer is zeros already
            const uint8_t *data = block(v, number);
            if (data == nullptr)
                outside = true;
            else
                std::memcpy(buffer->data() + at, data, static_cast<size_t>(take));
        }
    };
    const uint8_t *index = block(v, key);
    if (index == nullptr) {
        outside = true;
    } else if (storage == kSapling) {
        copyIndex(index, 0);
    } else {
        for (uint64_t i = 0; i < 128 && i * 256 * kBlockBytes < length; ++i) {
            const uint32_t number = pointer(index, static_cast<uint32_t>(i));
            if (number == 0)
                continue;
            const uint8_t *sub = block(v, number);
            if (sub == nullptr)
                outside = true;
            else
                copyIndex(sub, i * 256 * kBlockBytes);
        }
    }
    if (outside) {
        sink.message(name + ": blocks outside the volume are read as zeros");
        problems = true;
    }
    return {buffer->data(), length};
}

void readFile(const Volume &v, const uint8_t *e, const std::vector<std::string> &folders, Sink &sink) {
    FoundFile file;
    file.components = folders;
    const std::string name = nameOf(e, static_cast<uint16_t>(e[0x1C] << 8 | e[0x1D]));
    file.components.push_back(name);
    const uint32_t storage = e[0] >> 4, key = le16(e + 0x11);
    const uint32_t eof = uint32_t{e[0x15]} | uint32_t{e[0x16]} << 8 | uint32_t{e[0x17]} << 16;
    macTypeOfProdos(e[0x10], le16(e + 0x1F), file.type, file.creator);
    const std::string &path = name;
    if (storage == kExtended) {
        const uint8_t *k = block(v, key);
        if (k == nullptr) {
            sink.message(path + ": its key block lies outside the volume");
            file.problems = true;
        } else {
            const uint32_t dataEof = uint32_t{k[5]} | uint32_t{k[6]} << 8 | uint32_t{k[7]} << 16;
            file.dataFork = readFork(v, k[0] & 0x0F, le16(k + 1), dataEof, path, sink, file.problems);
            file.resourceForkBytes =
                uint32_t{k[256 + 5]} | uint32_t{k[256 + 6]} << 8 | uint32_t{k[256 + 7]} << 16;
            /* The Finder info the Mac gave it, when it is there. */
            if (k[8] == 18 && k[9] == 1) {
                std::memcpy(file.type, k + 10, 4);
                std::memcpy(file.creator, k + 14, 4);
            }
        }
    } else {
        file.dataFork = readFork(v, storage, key, eof, path, sink, file.problems);
    }
    sink.add(std::move(file));
}

void readDirectory(Volume &v, uint32_t key, const std::vector<std::string> &folders, Sink &sink) {
    bool first = true;
    for (uint32_t number = key, walked = 0; number != 0 && !sink.full(); ++walked) {
        const uint8_t *b = block(v, number);
        if (b == nullptr || walked >= kMaxDirectoryBlocks || !v.directoriesSeen.insert(number).second) {
            sink.message("a directory block (" + std::to_string(number) +
                         ") is outside the volume or met twice");
            return;
        }
        for (uint32_t i = first ? 1 : 0; i < kEntriesPerBlock; ++i) {
            const uint8_t *e = b + 4 + static_cast<size_t>(i) * kEntryBytes;
            const uint32_t storage = e[0] >> 4;
            if (storage == 0 || (e[0] & 0x0F) == 0)
                continue;
            if (storage == kSubdirectory) {
                if (folders.size() >= kMaxFolderDepth) {
                    sink.message("folders nested too deep: not read further");
                    continue;
                }
                std::vector<std::string> inner = folders;
                inner.push_back(nameOf(e, static_cast<uint16_t>(e[0x1C] << 8 | e[0x1D])));
                readDirectory(v, le16(e + 0x11), inner, sink);
            } else if (storage == kSeedling || storage == kSapling || storage == kTree ||
                       storage == kExtended) {
                readFile(v, e, folders, sink);
            }
        }
        first = false;
        number = le16(b + 2);
    }
}

} // namespace

void macTypeOfProdos(uint32_t fileType, uint32_t auxType, char type[4], char creator[4]) {
    const char *named = fileType == 0x04 && auxType == 0 ? "TEXT" : fileType == 0x00 ? "BINA" : nullptr;
    for (int i = 0; i < 4; ++i) {
        type[i] = named != nullptr ? named[i]
                  : i == 0         ? 'p'
                  : i == 1         ? static_cast<char>(fileType)
                  : i == 2         ? static_cast<char>(auxType >> 8)
                                   : static_cast<char>(auxType);
        creator[i] = "pdos"[i];
    }
}

bool recogniseProdos(Bytes bytes) {
    if (!bytes.has(kVolumeKeyBlock * kBlockBytes, kBlockBytes))
        return false;
    const uint8_t *b = bytes.data + kVolumeKeyBlock * kBlockBytes;
    const uint8_t *h = b + 4;
    return le16(b) == 0 && h[0] >> 4 == kVolumeHeader && (h[0] & 0x0F) != 0 && h[0x1F] == kEntryBytes &&
           h[0x20] == kEntriesPerBlock && le16(h + 0x25) > kVolumeKeyBlock;
}

void readProdos(Bytes bytes, Sink &sink) {
    Volume v;
    v.bytes = bytes;
    const uint8_t *h = bytes.data + kVolumeKeyBlock * kBlockBytes + 4;
    const uint32_t claimed = le16(h + 0x25);
    const uint64_t there = bytes.size / kBlockBytes;
    v.blocks = claimed < there ? claimed : static_cast<uint32_t>(there);
    if (claimed > there)
        sink.message("the volume says it has " + std::to_string(claimed) + " blocks, of which " +
                     std::to_string(there) + " are there");
    readDirectory(v, kVolumeKeyBlock, {}, sink);
}

} // namespace mpf
