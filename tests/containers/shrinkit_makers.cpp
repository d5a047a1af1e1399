// SPDX-License-Identifier: MIT
// ProDOS volumes and NuFX archives made from the formats' descriptions. The
// LZW packer here and the finder's unpacker share one reading of ShrinkIt's
// packing; the hand-worked example in the tests holds both to it.
#include <algorithm>
#include <cstring>
#include <map>

#include "container_makers.h"

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kChunk = 4096;
constexpr uint8_t kEscape = 0xDB;
constexpr uint32_t kNone = 0xFFFFFFFF;

void putLe16(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(Bytes &b, size_t at, uint32_t v) {
    putLe16(b, at, v & 0xFFFF);
    putLe16(b, at + 2, v >> 16);
}
void appendLe16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t crc16(const uint8_t *data, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

Bytes runLengthPack(const uint8_t *chunk) {
    Bytes out;
    for (size_t i = 0; i < kChunk;) {
        size_t run = 1;
        while (i + run < kChunk && run < 256 && chunk[i + run] == chunk[i])
            ++run;
        if (run >= 4 || chunk[i] == kEscape) {
            out.insert(out.end(), {kEscape, static_cast<uint8_t>(run - 1), chunk[i]});
            i += run;
        } else {
            out.push_back(chunk[i++]);
        }
    }
    return out;
}

struct LzwPacker {
    LzwVariant variant;
    std::map<uint32_t, uint32_t> table; // (prefix << 8 | byte) -> code
    uint32_t next = 0x101;
    uint32_t pending = kNone; // LZW/2: the last code of the chunk before
    /* The unpacker's next free entry, and whether it holds a last code, as
     * it reads the next code: the width follows them. */
    uint32_t readerEntry = 0x101;
    bool readerHasLast = false;
    Bytes out;
    uint64_t bits = 0;

    void clear() {
        table.clear();
        next = 0x101;
        pending = kNone;
        readerEntry = 0x101;
        readerHasLast = false;
    }
    uint32_t width() const {
        const uint32_t n = readerEntry + (variant.widthAhead ? 1 : 0);
        return n < 0x200 ? 9 : n < 0x400 ? 10 : n < 0x800 ? 11 : 12;
    }
    void emit(uint32_t code) {
        const uint32_t w = width();
        if (code == 0x100) {
            readerEntry = 0x101;
            readerHasLast = false;
        } else if (!readerHasLast) {
            readerHasLast = true;
        } else if (readerEntry < 0x1000) {
            ++readerEntry;
        }
        for (uint32_t i = 0; i < w; ++i, ++bits) {
            if (bits % 8 == 0)
                out.push_back(0);
            out.back() = static_cast<uint8_t>(out.back() | (code >> i & 1) << (bits % 8));
        }
    }
    void add(uint32_t prefix, uint8_t byte) {
        if (next >= 0x1000)
            return;
        table[prefix << 8 | byte] = next++;
        if (next == 0x1000) {
            emit(0x100);
            clear();
        }
    }
    Bytes pack(const Bytes &in) {
        out.clear();
        bits = 0;
        if (!variant.carryLastCode) {
            pending = kNone;
            readerHasLast = false;
        }
        uint32_t w = kNone;
        for (const uint8_t c : in) {
            if (w == kNone) {
                if (pending != kNone) {
                    const uint32_t p = pending;
                    pending = kNone;
                    add(p, c);
                }
                w = c;
                continue;
            }
            const auto found = table.find(w << 8 | c);
            if (found != table.end()) {
                w = found->second;
                continue;
            }
            emit(w);
            add(w, c);
            w = c;
        }
        if (w != kNone)
            emit(w);
        pending = w;
        return out;
    }
};

} // namespace

Bytes packShrinkIt(const Bytes &data, NufxFormat format, LzwVariant variant) {
    if (format == NufxFormat::Stored)
        return data;
    const bool lzw2 = format == NufxFormat::Lzw2;
    Bytes out;
    if (!lzw2)
        out.insert(out.end(), {0, 0}); // the CRC, set below
    out.insert(out.end(), {0, kEscape});
    LzwPacker packer;
    packer.variant = variant;
    uint16_t crc = 0;
    for (size_t at = 0; at < data.size() || (at == 0 && data.empty()); at += kChunk) {
        uint8_t chunk[kChunk] = {};
        const size_t take = data.size() - at < kChunk ? data.size() - at : kChunk;
        if (take > 0)
            std::memcpy(chunk, data.data() + at, take);
        crc = crc16(chunk, kChunk, crc);
        Bytes runs = runLengthPack(chunk);
        if (runs.size() >= kChunk)
            runs.assign(chunk, chunk + kChunk);
        if (!lzw2)
            packer.clear();
        const LzwPacker before = packer;
        const Bytes lzw = packer.pack(runs);
        const bool useLzw = lzw.size() < runs.size();
        if (!useLzw)
            packer = before;
        if (lzw2) {
            appendLe16(out, static_cast<uint32_t>(runs.size()) | (useLzw ? 0x8000 : 0));
            if (useLzw)
                appendLe16(out, static_cast<uint32_t>(lzw.size() + 4));
            else
                packer.clear();
        } else {
            appendLe16(out, static_cast<uint32_t>(runs.size()));
            out.push_back(useLzw ? 1 : 0);
        }
        const Bytes &body = useLzw ? lzw : runs;
        out.insert(out.end(), body.begin(), body.end());
        if (data.empty())
            break;
    }
    if (!lzw2)
        putLe16(out, 0, crc);
    return out;
}

Bytes makeNufx(const std::vector<NufxRecord> &records, bool binaryTwo) {
    Bytes out(48, 0);
    const uint8_t master[] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};
    std::memcpy(out.data(), master, 6);
    putLe32(out, 8, static_cast<uint32_t>(records.size()));
    putLe16(out, 28, 2);
    for (const NufxRecord &r : records) {
        const Bytes packed = r.packed.empty() ? packShrinkIt(r.data, r.format) : r.packed;
        Bytes h(60, 0);
        const uint8_t magic[] = {0x4E, 0xF5, 0x46, 0xD8};
        std::memcpy(h.data(), magic, 4);
        putLe16(h, 6, 60); // the attributes, up to the filename's length
        putLe16(h, 8, 3);
        putLe32(h, 10, 2);
        putLe16(h, 14, 1); // ProDOS
        h[16] = '/';
        putLe32(h, 18, 0xE3);
        putLe32(h, 22, r.disk ? 0 : r.fileType);
        putLe32(h, 26, r.disk ? static_cast<uint32_t>(r.data.size() / kBlock) : 0);
        putLe16(h, 30, r.disk ? kBlock : 1);
        Bytes threads(32, 0);
        putLe16(threads, 0, 3); // the filename
        putLe32(threads, 8, static_cast<uint32_t>(r.name.size()));
        putLe32(threads, 12, static_cast<uint32_t>(r.name.size()));
        putLe16(threads, 16, 2);
        putLe16(threads, 18, static_cast<uint32_t>(r.format));
        putLe16(threads, 20, r.disk ? 1 : 0);
        putLe16(threads, 22, crc16(r.data.data(), r.data.size(), 0xFFFF));
        putLe32(threads, 24, static_cast<uint32_t>(r.data.size()));
        putLe32(threads, 28, static_cast<uint32_t>(packed.size()));
        h.insert(h.end(), threads.begin(), threads.end());
        putLe16(h, 4, crc16(h.data() + 6, h.size() - 6, 0));
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.insert(out.end(), packed.begin(), packed.end());
    }
    putLe32(out, 38, static_cast<uint32_t>(out.size()));
    putLe16(out, 6, crc16(out.data() + 8, 40, 0));
    if (!binaryTwo)
        return out;
    Bytes wrapped(128, 0);
    wrapped[0] = 0x0A;
    wrapped[1] = 0x47;
    wrapped[2] = 0x4C;
    wrapped[18] = 0x02;
    wrapped.insert(wrapped.end(), out.begin(), out.end());
    return wrapped;
}

Bytes makeProdosVolume(const std::vector<MacFile> &files, const std::string &volumeName, uint32_t blocks) {
    Bytes v(static_cast<size_t>(blocks) * kBlock, 0);
    constexpr uint32_t kDirectoryBlocks = 4;
    for (uint32_t i = 0; i < kDirectoryBlocks; ++i) {
        putLe16(v, (2 + i) * kBlock, i == 0 ? 0 : 2 + i - 1);
        putLe16(v, (2 + i) * kBlock + 2, i + 1 < kDirectoryBlocks ? 2 + i + 1 : 0);
    }
    const size_t header = 2 * kBlock + 4;
    v[header] = static_cast<uint8_t>(0xF0 | volumeName.size());
    std::memcpy(&v[header + 1], volumeName.data(), volumeName.size());
    v[header + 0x1E] = 0xC3;
    v[header + 0x1F] = 0x27;
    v[header + 0x20] = 0x0D;
    putLe16(v, header + 0x21, static_cast<uint32_t>(files.size()));
    putLe16(v, header + 0x23, 6);
    putLe16(v, header + 0x25, blocks);
    uint32_t free = 7;
    auto allocate = [&]() { return free++; };
    // A fork as a seedling or a sapling; its storage type.
    auto writeFork = [&](const Bytes &data, uint32_t &key) -> uint32_t {
        if (data.size() <= kBlock) {
            key = allocate();
            std::memcpy(&v[key * kBlock], data.data(), data.size());
            return 1;
        }
        key = allocate();
        for (size_t at = 0, i = 0; at < data.size(); at += kBlock, ++i) {
            const uint32_t b = allocate();
            v[key * kBlock + i] = static_cast<uint8_t>(b);
            v[key * kBlock + 256 + i] = static_cast<uint8_t>(b >> 8);
            std::memcpy(&v[b * kBlock], data.data() + at, std::min(kBlock, data.size() - at));
        }
        return 2;
    };
    auto put24 = [&](size_t at, size_t n) {
        v[at] = static_cast<uint8_t>(n);
        v[at + 1] = static_cast<uint8_t>(n >> 8);
        v[at + 2] = static_cast<uint8_t>(n >> 16);
    };
    size_t rootSlot = 1;                                        // after the volume header
    std::map<std::string, std::pair<uint32_t, size_t>> folders; // name -> (its one block, next slot)
    for (size_t i = 0; i < files.size(); ++i) {
        MacFile f = files[i];
        size_t e = 0;
        const size_t slash = f.name.find('/');
        if (slash == std::string::npos) {
            e = (2 + rootSlot / 13) * kBlock + 4 + (rootSlot % 13) * 0x27;
            ++rootSlot;
        } else {
            const std::string folder = f.name.substr(0, slash);
            f.name = f.name.substr(slash + 1);
            if (folders.count(folder) == 0) {
                /* The folder's entry in the volume directory, and its block with its header. */
                const uint32_t block = allocate();
                const size_t d = (2 + rootSlot / 13) * kBlock + 4 + (rootSlot % 13) * 0x27;
                ++rootSlot;
                v[d] = static_cast<uint8_t>(0xD0 | folder.size());
                std::memcpy(&v[d + 1], folder.data(), folder.size());
                v[d + 0x10] = 0x0F;
                putLe16(v, d + 0x11, block);
                putLe16(v, d + 0x13, 1);
                put24(d + 0x15, kBlock);
                const size_t h = block * kBlock + 4;
                v[h] = static_cast<uint8_t>(0xE0 | folder.size());
                std::memcpy(&v[h + 1], folder.data(), folder.size());
                v[h + 0x1F] = 0x27;
                v[h + 0x20] = 0x0D;
                putLe16(v, h + 0x23, 2);
                folders[folder] = {block, 1};
            }
            auto &[block, slot] = folders[folder];
            e = block * kBlock + 4 + slot++ * 0x27;
        }
        uint32_t key = 0, storage = 0;
        if (f.resource.empty()) {
            storage = writeFork(f.data, key);
            put24(e + 0x15, f.data.size());
            v[e + 0x10] = 0x00;
        } else {
            key = allocate();
            uint32_t dataKey = 0, resourceKey = 0;
            const uint32_t dataStorage = writeFork(f.data, dataKey);
            const uint32_t resourceStorage = writeFork(f.resource, resourceKey);
            const size_t k = key * kBlock;
            v[k] = static_cast<uint8_t>(dataStorage);
            putLe16(v, k + 1, dataKey);
            put24(k + 5, f.data.size());
            v[k + 8] = 18;
            v[k + 9] = 1;
            std::memcpy(&v[k + 10], f.type.data(), 4);
            std::memcpy(&v[k + 14], f.creator.data(), 4);
            v[k + 256] = static_cast<uint8_t>(resourceStorage);
            putLe16(v, k + 256 + 1, resourceKey);
            put24(k + 256 + 5, f.resource.size());
            storage = 5;
            put24(e + 0x15, kBlock);
            v[e + 0x10] = 0x00;
        }
        v[e] = static_cast<uint8_t>(storage << 4 | f.name.size());
        std::memcpy(&v[e + 1], f.name.data(), f.name.size());
        putLe16(v, e + 0x11, key);
        putLe16(v, e + 0x25, 2);
    }
    return v;
}

// A 140K ProDOS-order volume in DOS 3.3's sector order: each track's eight
// blocks, each in two sectors, as the DOS side numbers them.
Bytes inDosOrder(const Bytes &volume) {
    static const uint8_t first[8] = {0, 13, 11, 9, 7, 5, 3, 1}, second[8] = {14, 12, 10, 8, 6, 4, 2, 15};
    Bytes dos(volume.size());
    for (size_t block = 0; block < volume.size() / 512; ++block)
        for (size_t half = 0; half < 2; ++half) {
            const size_t sector = half == 0 ? first[block % 8] : second[block % 8];
            std::memcpy(&dos[block / 8 * 4096 + sector * 256], &volume[block * 512 + half * 256], 256);
        }
    return dos;
}

Bytes inTwoImg(const Bytes &image, uint32_t format) {
    Bytes out(64, 0);
    std::memcpy(out.data(), "2IMGtest", 8);
    const uint32_t fields[][2] = {{8, 64}, {10, 1}, {12, format}, {20, 280}, {24, 64}, {28, 0}};
    for (const auto &field : fields)
        for (size_t i = 0; i < (field[0] == 8 || field[0] == 10 ? 2 : 4); ++i)
            out[field[0] + i] = static_cast<uint8_t>((field[0] == 28 ? image.size() : field[1]) >> (8 * i));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}
