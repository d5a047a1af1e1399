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
    std::map<uint32_t, uint32_t> table; // (prefix << 8 | byte) -> code
    uint32_t next = 0x101;
    uint32_t pending = kNone; // LZW/2: the last code of the chunk before
    Bytes out;
    uint64_t bits = 0;

    void clear() {
        table.clear();
        next = 0x101;
        pending = kNone;
    }
    uint32_t width() const { return next < 0x200 ? 9 : next < 0x400 ? 10 : next < 0x800 ? 11 : 12; }
    void emit(uint32_t code) {
        const uint32_t w = width();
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

Bytes packShrinkIt(const Bytes &data, NufxFormat format) {
    if (format == NufxFormat::Stored)
        return data;
    const bool lzw2 = format == NufxFormat::Lzw2;
    Bytes out;
    if (!lzw2)
        out.insert(out.end(), {0, 0}); // the CRC, set below
    out.insert(out.end(), {0, kEscape});
    LzwPacker packer;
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
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t slot = i + 1; // after the volume header
        const size_t e = (2 + slot / 13) * kBlock + 4 + (slot % 13) * 0x27;
        const MacFile &f = files[i];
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
