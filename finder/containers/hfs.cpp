// SPDX-License-Identifier: MIT
/* HFS: a master directory block at 1024, the catalog and extents overflow
 * files as B-trees of 512-byte nodes, forks as extents of allocation blocks.
 * The leaf chain of each tree is walked with a visited set and a bound, so
 * that nodes linked in a loop or outside the file end the walk with a
 * message and keep what was read; the leaves that the index still reaches
 * are read after it. */
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint64_t kMdbOffset = 1024;
constexpr uint64_t kSectorBytes = 512;
constexpr uint16_t kSignature = 0x4244;    // "BD"
constexpr uint16_t kEmbeddedPlus = 0x482B; // "H+": an HFS Plus volume wrapped in HFS
constexpr uint32_t kRootFolder = 2;
constexpr uint32_t kExtentsFile = 3;
constexpr uint32_t kCatalogFile = 4;
constexpr uint8_t kLeafNode = 0xFF;
constexpr uint8_t kIndexNode = 0x00;
constexpr uint32_t kMaxExtentRecords = 4096; // overflow records for one fork

struct Extent {
    uint16_t start, count;
};

struct Volume {
    Bytes bytes;
    uint32_t blockCount;
    uint32_t blockBytes;
    uint64_t firstBlockAt;
    /* Overflow extent records by (file id, fork type), by first file block. */
    std::map<std::pair<uint32_t, uint8_t>, std::map<uint32_t, std::vector<Extent>>> overflow;
};

void readExtents(const uint8_t *p, std::vector<Extent> &out) {
    for (size_t i = 0; i < 3; ++i)
        out.push_back({be16(p + 4 * i), be16(p + 4 * i + 2)});
}

/* A fork's runs: its first three extents, then overflow records, each one
 * checked against the allocation blocks there are. */
std::vector<Run> forkRuns(const Volume &v, uint32_t fileId, uint8_t forkType, const uint8_t *firstExtents,
                          uint64_t length, const std::string &name, Sink &sink, bool &problems,
                          BlockOwners *owners) {
    std::vector<Run> runs;
    std::vector<Extent> extents;
    readExtents(firstExtents, extents);
    uint64_t covered = 0; // allocation blocks
    bool sharedSaid = false, overlapSaid = false;
    const uint64_t needed = (length + v.blockBytes - 1) / v.blockBytes;
    const auto records = v.overflow.find({fileId, forkType});
    for (uint32_t round = 0; covered < needed; ++round) {
        for (const Extent &e : extents) {
            if (e.count == 0 || covered >= needed)
                continue;
            if (static_cast<uint64_t>(e.start) + e.count > v.blockCount) {
                sink.message(name + ": an extent reaches past the volume's last allocation block");
                problems = true;
            }
            bool again = false;
            if (owners != nullptr &&
                owners->claim(e.start, e.count, uint64_t{fileId} << 1 | (forkType != 0 ? 1 : 0), again) !=
                    0 &&
                !sharedSaid) {
                sink.message(name + ": its extents share allocation blocks with another fork");
                problems = sharedSaid = true;
            }
            if (again && !overlapSaid) {
                sink.message(name +
                             ": its own extents overlap: some of its allocation blocks are read twice");
                problems = overlapSaid = true;
            }
            const uint64_t at = v.firstBlockAt + static_cast<uint64_t>(e.start) * v.blockBytes;
            runs.push_back({at, static_cast<uint64_t>(e.count) * v.blockBytes});
            covered += e.count;
        }
        if (covered >= needed || round >= kMaxExtentRecords)
            break;
        if (records == v.overflow.end())
            break;
        const auto next = records->second.find(static_cast<uint32_t>(covered));
        if (next == records->second.end())
            break;
        extents = next->second;
    }
    if (covered < needed) {
        sink.message(name + ": its extents cover " + std::to_string(covered * v.blockBytes) + " of its " +
                     std::to_string(length) + " bytes");
        problems = true;
    }
    return runs;
}

/* A B-tree file: node size 512, the header in node 0. */
class Tree {
  public:
    Tree(Bytes file, const char *name, Sink &sink) : file_(file), name_(name), sink_(sink) {}

    /* Calls `record(key, keyBytes, data, dataBytes)` for every record of
     * every leaf: in chain order, and when the chain breaks, of the leaves
     * the index still reaches. */
    template <class F> void eachLeafRecord(F record) {
        if (!file_.has(0, kSectorBytes)) {
            sink_.message(std::string("the ") + name_ + " is missing or cut");
            return;
        }
        const uint8_t *header = file_.data + 14;
        const uint16_t nodeBytes = be16(header + 18);
        if (nodeBytes != kSectorBytes) {
            sink_.message(std::string("the ") + name_ + " has nodes of " + std::to_string(nodeBytes) +
                          " bytes, not 512");
            return;
        }
        nodes_ = file_.size / kSectorBytes;
        const char *const rest = "; the rest is looked for through its index";
        uint32_t node = be32(header + 10); // the first leaf
        bool broken = false;
        while (node != 0 && !broken) {
            if (node >= nodes_) {
                sink_.message(std::string("the ") + name_ + " links to node " + std::to_string(node) +
                              ", outside its file" + rest);
                broken = true;
            } else if (visited_.count(node) != 0 || visited_.size() >= kMaxNodes) {
                sink_.message(std::string("the ") + name_ + "'s leaf nodes link in a loop" + rest);
                broken = true;
            } else if (nodeAt(node)[8] != kLeafNode) {
                sink_.message(std::string("the ") + name_ + "'s leaf chain reaches node " +
                              std::to_string(node) + ", which is no leaf" + rest);
                broken = true;
            } else {
                visited_.insert(node);
                readNode(nodeAt(node), record);
                node = be32(nodeAt(node));
            }
        }
        if (broken)
            walkIndex(be32(header + 2), record);
    }

  private:
    const uint8_t *nodeAt(uint32_t node) const {
        return file_.data + static_cast<uint64_t>(node) * kSectorBytes;
    }

    /* The leaves below `root` not yet read, depth first, each node once. */
    template <class F> void walkIndex(uint32_t root, F &record) {
        std::vector<uint32_t> pending{root};
        while (!pending.empty() && visited_.size() < kMaxNodes) {
            const uint32_t node = pending.back();
            pending.pop_back();
            if (node == 0 || node >= nodes_ || !visited_.insert(node).second)
                continue;
            const uint8_t *n = nodeAt(node);
            if (n[8] == kLeafNode) {
                readNode(n, record);
            } else if (n[8] == kIndexNode) {
                std::vector<uint32_t> children;
                auto child = [&children](const uint8_t *, uint32_t, const uint8_t *data, uint32_t dataBytes) {
                    if (dataBytes >= 4)
                        children.push_back(be32(data));
                };
                readNode(n, child);
                pending.insert(pending.end(), children.rbegin(), children.rend());
            }
        }
    }

  private:
    template <class F> void readNode(const uint8_t *n, F &record) {
        const uint32_t count = be16(n + 10);
        const uint32_t maxCount = (kSectorBytes - 14) / 2;
        if (count > maxCount) {
            sink_.message(std::string("a node of the ") + name_ + " claims " + std::to_string(count) +
                          " records");
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t start = be16(n + kSectorBytes - 2 * (uint64_t{i} + 1));
            const uint32_t end = be16(n + kSectorBytes - 2 * (uint64_t{i} + 2));
            const uint32_t limit = static_cast<uint32_t>(kSectorBytes - 2 * (uint64_t{count} + 1));
            if (start < 14 || end <= start || end > limit) {
                sink_.message(std::string("a record of the ") + name_ + " lies outside its node");
                continue;
            }
            const uint8_t *key = n + start;
            const uint32_t keyBytes = key[0];
            const uint32_t dataAt = (1 + keyBytes + 1) & ~1u;
            if (dataAt >= end - start)
                continue;
            record(key, keyBytes, key + dataAt, end - start - dataAt);
        }
    }

    Bytes file_;
    const char *name_;
    Sink &sink_;
    uint64_t nodes_ = 0;
    std::set<uint32_t> visited_;
};

struct FolderRecord {
    uint32_t parent;
    std::string name;
};

} // namespace

/* The signature and the fields every volume has: a name, allocation blocks
 * of whole sectors, a catalog. Packed picture data that happen to hold the
 * signature at 1024 are not a volume. */
bool recogniseHfs(Bytes bytes) {
    if (!bytes.has(kMdbOffset, 162) || be16(bytes.data + kMdbOffset) != kSignature)
        return false;
    const uint8_t *mdb = bytes.data + kMdbOffset;
    const uint32_t blockBytes = be32(mdb + 20);
    return mdb[36] >= 1 && mdb[36] <= 27 && blockBytes != 0 && blockBytes % kSectorBytes == 0 &&
           be16(mdb + 18) != 0 && be32(mdb + 146) != 0;
}

/* HFS Plus ("H+", or "HX" for its case-sensitive form), version 4 or 5. */
bool recogniseHfsPlus(Bytes bytes) {
    if (!bytes.has(kMdbOffset, 512))
        return false;
    const uint16_t signature = be16(bytes.data + kMdbOffset), version = be16(bytes.data + kMdbOffset + 2);
    return (signature == 0x482B && version == 4) || (signature == 0x4858 && version == 5);
}

void readHfsPlus(Bytes, Sink &sink) {
    sink.message("HFS Plus volumes are not read here: copy the pictures out on a system that mounts them");
}

void readHfs(Bytes bytes, Sink &sink) {
    const uint8_t *mdb = bytes.data + kMdbOffset;
    if (be16(mdb + 124) == kEmbeddedPlus) {
        sink.message("the volume is HFS Plus inside an HFS wrapper, which is not read here");
        return;
    }
    Volume v;
    v.bytes = bytes;
    v.blockCount = be16(mdb + 18);
    v.blockBytes = be32(mdb + 20);
    v.firstBlockAt = static_cast<uint64_t>(be16(mdb + 28)) * kSectorBytes;
    if (v.blockBytes == 0 || v.blockBytes % kSectorBytes != 0) {
        sink.message("the allocation block size " + std::to_string(v.blockBytes) +
                     " is not a multiple of 512");
        return;
    }
    const uint64_t there = bytes.size > v.firstBlockAt ? (bytes.size - v.firstBlockAt) / v.blockBytes : 0;
    if (v.blockCount > there)
        sink.message("the volume claims " + std::to_string(v.blockCount) +
                     " allocation blocks where the image holds " + std::to_string(there));

    bool problems = false;
    const std::vector<Run> extentsRuns =
        forkRuns(v, kExtentsFile, 0, mdb + 134, be32(mdb + 130), "the extents file", sink, problems, nullptr);
    bool incomplete = false;
    const Bytes extentsFile =
        gatherRuns(bytes, extentsRuns, be32(mdb + 130), "the extents file", sink, incomplete);
    uint32_t records = 0;
    Tree(extentsFile, "extents overflow file", sink)
        .eachLeafRecord([&](const uint8_t *key, uint32_t keyBytes, const uint8_t *data, uint32_t dataBytes) {
            if (keyBytes < 7 || dataBytes < 12 || ++records > kMaxEntries)
                return;
            auto &forks = v.overflow[{be32(key + 2), key[1]}];
            std::vector<Extent> extents;
            readExtents(data, extents);
            forks.emplace(be16(key + 6), std::move(extents));
        });

    const std::vector<Run> catalogRuns =
        forkRuns(v, kCatalogFile, 0, mdb + 150, be32(mdb + 146), "the catalog file", sink, problems, nullptr);
    const Bytes catalogFile =
        gatherRuns(bytes, catalogRuns, be32(mdb + 146), "the catalog file", sink, incomplete);

    std::map<uint32_t, FolderRecord> folders;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files; // parent, the key's name then the record
    Tree(catalogFile, "catalog", sink)
        .eachLeafRecord([&](const uint8_t *key, uint32_t keyBytes, const uint8_t *data, uint32_t dataBytes) {
            if (keyBytes < 6)
                return;
            const uint32_t parent = be32(key + 2);
            const uint32_t nameBytes = key[6] <= keyBytes - 6 ? key[6] : keyBytes - 6;
            const std::string name(reinterpret_cast<const char *>(key + 7), nameBytes < 31 ? nameBytes : 31);
            if (data[0] == 1 && dataBytes >= 10 && folders.size() < kMaxEntries) {
                folders[be32(data + 6)] = {parent, name};
            } else if (data[0] == 2 && dataBytes >= 102 && files.size() >= kMaxEntries) {
                sink.leaveOut(1);
            } else if (data[0] == 2 && dataBytes >= 102) {
                std::vector<uint8_t> record(1 + name.size() + 102);
                record[0] = static_cast<uint8_t>(name.size());
                std::memcpy(record.data() + 1, name.data(), name.size());
                std::memcpy(record.data() + 1 + name.size(), data, 102);
                files.emplace_back(parent, std::move(record));
            }
        });

    /* The folders above a file, up to the root. Each folder's chain is
     * checked once: where it loops, leaves the catalog or runs past the
     * depth that is read, it is cut there, with one message for it. */
    std::set<uint32_t> checked, cut;
    bool deepSaid = false;
    auto foldersAbove = [&](uint32_t start, FoundFile &file) {
        std::set<uint32_t> chain;
        for (uint32_t at = start; at != kRootFolder && checked.count(at) == 0 && cut.count(at) == 0;) {
            const auto found = folders.find(at);
            if (found == folders.end()) {
                sink.message("folder " + std::to_string(at) +
                             " is not in the catalog: what it holds is put in \"(folder " +
                             std::to_string(at) + ")\"");
                cut.insert(at);
                break;
            }
            if (!chain.insert(at).second) {
                sink.message("folder " + std::to_string(at) + " (" + escapedComponent(found->second.name) +
                             ") is met again above itself: the loop of folders is cut there");
                cut.insert(at);
                break;
            }
            at = found->second.parent;
        }
        checked.insert(chain.begin(), chain.end());
        for (uint32_t at = start, depth = 0; at != kRootFolder; ++depth) {
            const auto found = folders.find(at);
            if (found == folders.end()) {
                file.components.push_back("(folder " + std::to_string(at) + ")");
                file.problems = true;
                return;
            }
            if (depth >= kMaxFolderDepth) {
                if (!deepSaid)
                    sink.message("folders nested deeper than " + std::to_string(kMaxFolderDepth) +
                                 " are read as if the deepest were at the top");
                deepSaid = true;
                file.problems = true;
                return;
            }
            file.components.push_back(found->second.name);
            if (cut.count(at) != 0) {
                file.problems = true;
                return;
            }
            at = found->second.parent;
        }
    };

    BlockOwners owners(v.blockCount);
    for (size_t index = 0; index < files.size(); ++index) {
        const uint32_t parent = files[index].first;
        const std::vector<uint8_t> &record = files[index].second;
        if (sink.full()) {
            sink.leaveOut(files.size() - index);
            break;
        }
        FoundFile file;
        foldersAbove(parent, file);
        std::reverse(file.components.begin(), file.components.end());
        const std::string name(reinterpret_cast<const char *>(record.data() + 1), record[0]);
        file.components.push_back(name);
        const uint8_t *r = record.data() + 1 + record[0];
        std::memcpy(file.type, r + 4, 4);
        std::memcpy(file.creator, r + 8, 4);
        const uint32_t id = be32(r + 20);
        const uint32_t dataBytes = be32(r + 26);
        file.resourceForkBytes = be32(r + 36);
        std::string shown;
        for (const std::string &c : file.components)
            shown += (shown.empty() ? "" : "/") + escapedComponent(c);
        const std::vector<Run> runs =
            forkRuns(v, id, 0, r + 74, dataBytes, shown, sink, file.problems, &owners);
        bool resourceProblems = false;
        forkRuns(v, id, 0xFF, r + 86, file.resourceForkBytes, shown + " (resource fork)", sink,
                 resourceProblems, &owners);
        file.dataFork = gatherRuns(bytes, runs, dataBytes, shown, sink, incomplete);
        if (incomplete) {
            sink.message(shown + ": " + std::to_string(file.dataFork.size) + " of its " +
                         std::to_string(dataBytes) + " data bytes are in the volume");
            file.problems = file.lost = true;
        } else if (file.dataFork.size < dataBytes) {
            file.problems = true; // the budget stopped it, as said
        }
        sink.add(std::move(file));
    }
}

} // namespace mpf
