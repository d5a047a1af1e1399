// SPDX-License-Identifier: MIT
/* MFS, the flat file system of the first 400K floppies: a master directory
 * block at 1024 with a map of 12-bit allocation block links after it, and
 * a file directory of variable-length entries, none crossing a sector. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kMdbOffset = 1024;
constexpr uint64_t kSectorBytes = 512;
constexpr uint16_t kSignature = 0xD2D7;
constexpr uint64_t kEntryFixedBytes = 51; // up to and with the name's length byte

struct Volume {
    Bytes bytes;
    std::vector<uint32_t> visitedBy; // the fork that last visited each block, to find loops
    uint32_t fork = 0;
    uint32_t blockCount; // allocation blocks, numbered from 2
    uint32_t blockBytes;
    uint64_t firstBlockAt; // byte offset of allocation block 2
    Bytes map;             // 12 bits a block
};

uint32_t mapEntry(const Volume &v, uint32_t block) {
    const uint64_t i = block - 2;
    const uint64_t at = i * 3 / 2;
    const uint8_t *m = v.map.data + at;
    return (i & 1) == 0 ? static_cast<uint32_t>(m[0] << 4 | m[1] >> 4)
                        : static_cast<uint32_t>((m[0] & 0xF) << 8 | m[1]);
}

/* The runs of one fork, following the block links with a bound on steps. */
std::vector<Run> forkRuns(Volume &v, uint32_t start, uint64_t length, BlockOwners &owners, uint64_t id,
                          const std::string &name, Sink &sink, bool &problems) {
    std::vector<Run> runs;
    uint64_t have = 0;
    uint64_t shared = 0;
    uint32_t firstShared = 0;
    uint32_t block = start;
    ++v.fork;
    for (uint32_t steps = 0; have < length; ++steps) {
        if (block < 2 || block >= v.blockCount + 2) {
            sink.message(name + ": its block chain leads to block " + std::to_string(block) +
                         ", outside the volume; the fork is cut there");
            problems = true;
            break;
        }
        if (steps >= v.blockCount || v.visitedBy[block - 2] == v.fork) {
            sink.message(name + ": its block chain loops; the fork is cut");
            problems = true;
            break;
        }
        v.visitedBy[block - 2] = v.fork;
        bool again = false; // cannot be: a loop is cut above
        if (owners.claim(block - 2, 1, id, again) != 0 && shared++ == 0)
            firstShared = block;
        const uint64_t at = v.firstBlockAt + static_cast<uint64_t>(block - 2) * v.blockBytes;
        if (!runs.empty() && runs.back().offset + runs.back().bytes == at)
            runs.back().bytes += v.blockBytes;
        else
            runs.push_back({at, v.blockBytes});
        have += v.blockBytes;
        const uint32_t next = mapEntry(v, block);
        if (next == 1)
            break;
        if (next == 0) {
            sink.message(name + ": its block chain reaches a free block");
            problems = true;
            break;
        }
        block = next;
    }
    /* Once per fork, however many blocks it shares. */
    if (shared > 0) {
        sink.message(name + ": " + std::to_string(shared) + (shared == 1 ? " block" : " blocks") +
                     " (from block " + std::to_string(firstShared) + ") also belong to another fork");
        problems = true;
    }
    return runs;
}

} // namespace

/* The signature and the fields every volume has: a name, allocation blocks
 * of whole sectors, a directory. Packed picture data that happen to hold
 * the signature at 1024 are not a volume. */
bool recogniseMfs(Bytes bytes) {
    if (!bytes.has(kMdbOffset, 64) || be16(bytes.data + kMdbOffset) != kSignature)
        return false;
    const uint8_t *mdb = bytes.data + kMdbOffset;
    const uint32_t blockBytes = be32(mdb + 20);
    return mdb[36] >= 1 && mdb[36] <= 27 && blockBytes != 0 && blockBytes % kSectorBytes == 0 &&
           be16(mdb + 18) != 0 && be16(mdb + 16) != 0;
}

void readMfs(Bytes bytes, Sink &sink) {
    const uint8_t *mdb = bytes.data + kMdbOffset;
    Volume v;
    v.bytes = bytes;
    v.blockCount = be16(mdb + 18);
    v.blockBytes = be32(mdb + 20);
    v.firstBlockAt = static_cast<uint64_t>(be16(mdb + 28)) * kSectorBytes;
    const uint64_t dirStart = be16(mdb + 14), dirSectors = be16(mdb + 16);
    if (v.blockBytes == 0 || v.blockBytes % kSectorBytes != 0) {
        sink.message("the allocation block size " + std::to_string(v.blockBytes) +
                     " is not a multiple of 512");
        return;
    }
    const uint64_t mapBytes = (static_cast<uint64_t>(v.blockCount) * 3 + 1) / 2 + 1;
    v.map = bytes.sub(kMdbOffset + 64, mapBytes);
    if (v.map.size < mapBytes) {
        sink.message("the allocation map runs past the end of the volume");
        v.blockCount = static_cast<uint32_t>((v.map.size > 0 ? v.map.size - 1 : 0) * 2 / 3);
    }
    const uint64_t volumeBlocks =
        bytes.size > v.firstBlockAt ? (bytes.size - v.firstBlockAt) / v.blockBytes : 0;
    if (v.blockCount > volumeBlocks)
        sink.message("the volume claims " + std::to_string(v.blockCount) +
                     " allocation blocks where the image holds " + std::to_string(volumeBlocks));
    BlockOwners owners(v.blockCount);
    v.visitedBy.assign(v.blockCount, 0);
    uint64_t dirEnd = dirStart + dirSectors;
    if (dirEnd > v.firstBlockAt / kSectorBytes) {
        sink.message("the file directory reaches into the allocation blocks; read up to them");
        dirEnd = v.firstBlockAt / kSectorBytes;
    }
    /* The directory holds as many files as the volume says, no more. */
    const uint32_t fileCount = be16(mdb + 12);
    uint32_t id = 0;
    for (uint64_t sector = dirStart; sector < dirEnd && id < fileCount; ++sector) {
        const uint64_t base = sector * kSectorBytes;
        if (!bytes.has(base, kSectorBytes)) {
            sink.message("the file directory runs past the end of the volume");
            break;
        }
        const uint8_t *s = bytes.data + base;
        for (uint64_t at = 0; at + kEntryFixedBytes <= kSectorBytes && id < fileCount;) {
            const uint8_t *e = s + at;
            if ((e[0] & 0x80) == 0)
                break; // the rest of the sector is unused
            const uint64_t entryBytes = (kEntryFixedBytes + e[50] + 1) & ~uint64_t{1};
            if (at + entryBytes > kSectorBytes) {
                sink.message("a directory entry crosses the end of its sector");
                break;
            }
            if (sink.full()) {
                sink.leaveOut(1);
                ++id;
                at += entryBytes;
                continue;
            }
            FoundFile file;
            file.components.emplace_back(reinterpret_cast<const char *>(e + 51), e[50]);
            std::memcpy(file.type, e + 2, 4);
            std::memcpy(file.creator, e + 6, 4);
            const uint32_t dataBytes = be32(e + 24);
            file.resourceForkBytes = be32(e + 34);
            const std::string name = escapedComponent(file.components[0]);
            ++id;
            bool incomplete = false;
            if (dataBytes > 0) {
                const std::vector<Run> runs =
                    forkRuns(v, be16(e + 22), dataBytes, owners, 2 * uint64_t{id}, name, sink, file.problems);
                file.dataFork = gatherRuns(bytes, runs, dataBytes, name, sink, incomplete);
            }
            if (file.resourceForkBytes > 0) {
                bool resourceProblems = false;
                forkRuns(v, be16(e + 32), file.resourceForkBytes, owners, 2 * uint64_t{id} + 1,
                         name + " (resource fork)", sink, resourceProblems);
            }
            if (incomplete) {
                sink.message(name + ": " + std::to_string(file.dataFork.size) + " of its " +
                             std::to_string(dataBytes) + " data bytes are in the volume");
                file.problems = file.lost = true;
            } else if (file.dataFork.size < dataBytes) {
                file.problems = true; // the budget stopped it, as said
            }
            sink.add(std::move(file));
            at += entryBytes;
        }
    }
}

} // namespace mpf
