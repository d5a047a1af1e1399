// SPDX-License-Identifier: MIT
#include "container_makers.h"

#include <algorithm>
#include <cstring>

void putBe16(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void putBe32(Bytes &b, size_t at, uint32_t v) {
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v & 0xFFFF);
}

namespace {

void putText(Bytes &b, size_t at, const std::string &s) {
    std::memcpy(b.data() + at, s.data(), s.size());
}

void putPascal(Bytes &b, size_t at, const std::string &s) {
    b[at] = static_cast<uint8_t>(s.size());
    putText(b, at + 1, s);
}

uint16_t crc16(const uint8_t *data, size_t count, uint16_t crc = 0) {
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace

Bytes makeMfsVolume(const std::vector<MacFile> &files, bool interleave) {
    constexpr uint32_t kBlocks = 391, kBlockBytes = 1024, kDirStart = 4, kDirSectors = 12, kFirstBlock = 16;
    Bytes v(400 * 1024, 0);
    std::vector<uint32_t> map(kBlocks + 2, 0);
    /* Blocks handed out in order, or evens then odds. */
    std::vector<uint32_t> order;
    for (uint32_t b = 2; b < kBlocks + 2; b += interleave ? 2 : 1)
        order.push_back(b);
    if (interleave)
        for (uint32_t b = 3; b < kBlocks + 2; b += 2)
            order.push_back(b);
    size_t next = 0;
    auto writeFork = [&](const Bytes &fork) -> uint32_t {
        if (fork.empty())
            return 0;
        const size_t blocks = (fork.size() + kBlockBytes - 1) / kBlockBytes;
        uint32_t first = 0, previous = 0;
        for (size_t i = 0; i < blocks; ++i) {
            const uint32_t b = order.at(next++);
            const size_t take = std::min<size_t>(kBlockBytes, fork.size() - i * kBlockBytes);
            std::memcpy(v.data() + kFirstBlock * 512 + (b - 2) * kBlockBytes, fork.data() + i * kBlockBytes,
                        take);
            if (previous != 0)
                map[previous] = b;
            else
                first = b;
            previous = b;
        }
        map[previous] = 1;
        return first;
    };
    size_t sector = 0, at = 0;
    uint32_t number = 1;
    for (const MacFile &f : files) {
        const size_t entryBytes = (51 + f.name.size() + 1) & ~size_t{1};
        if (at + entryBytes > 512) {
            ++sector;
            at = 0;
        }
        const size_t e = (kDirStart + sector) * 512 + at;
        v[e] = 0x80;
        putText(v, e + 2, f.type);
        putText(v, e + 6, f.creator);
        putBe32(v, e + 18, number++);
        putBe16(v, e + 22, writeFork(f.data));
        putBe32(v, e + 24, static_cast<uint32_t>(f.data.size()));
        putBe32(v, e + 28,
                static_cast<uint32_t>((f.data.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes));
        putBe16(v, e + 32, writeFork(f.resource));
        putBe32(v, e + 34, static_cast<uint32_t>(f.resource.size()));
        putBe32(v, e + 38,
                static_cast<uint32_t>((f.resource.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes));
        putPascal(v, e + 50, f.name);
        at += entryBytes;
    }
    const size_t m = 1024;
    putBe16(v, m, 0xD2D7);
    putBe16(v, m + 12, static_cast<uint32_t>(files.size()));
    putBe16(v, m + 14, kDirStart);
    putBe16(v, m + 16, kDirSectors);
    putBe16(v, m + 18, kBlocks);
    putBe32(v, m + 20, kBlockBytes);
    putBe32(v, m + 24, 8192);
    putBe16(v, m + 28, kFirstBlock);
    putBe32(v, m + 30, number);
    putBe16(v, m + 34, static_cast<uint32_t>(kBlocks - next));
    putPascal(v, m + 36, "Made");
    for (uint32_t i = 0; i < kBlocks; ++i) {
        const uint32_t value = map[i + 2];
        const size_t o = m + 64 + i * 3 / 2;
        if (i % 2 == 0) {
            v[o] = static_cast<uint8_t>(value >> 4);
            v[o + 1] = static_cast<uint8_t>((v[o + 1] & 0x0F) | (value & 0xF) << 4);
        } else {
            v[o] = static_cast<uint8_t>((v[o] & 0xF0) | value >> 8);
            v[o + 1] = static_cast<uint8_t>(value);
        }
    }
    return v;
}

uint32_t diskCopyChecksum(const Bytes &data) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

Bytes makeDiskCopy(const Bytes &volume, const std::string &name) {
    Bytes image(84, 0);
    putPascal(image, 0, name);
    putBe32(image, 64, static_cast<uint32_t>(volume.size()));
    putBe32(image, 68, 0);
    putBe32(image, 72, diskCopyChecksum(volume));
    image[80] = volume.size() == 400 * 1024 ? 0 : 1;
    image[81] = volume.size() == 400 * 1024 ? 0x12 : 0x22;
    putBe16(image, 82, 0x0100);
    image.insert(image.end(), volume.begin(), volume.end());
    return image;
}

Bytes makePartitioned(const Bytes &volume, const std::string &type) {
    const uint32_t volumeBlocks = static_cast<uint32_t>(volume.size() / 512);
    Bytes disk(64 * 512, 0);
    putBe16(disk, 0, 0x4552);
    putBe16(disk, 2, 512);
    putBe32(disk, 4, 64 + volumeBlocks);
    auto entry = [&](size_t block, uint32_t start, uint32_t count, const std::string &name,
                     const std::string &t) {
        const size_t e = block * 512;
        putBe16(disk, e, 0x504D);
        putBe32(disk, e + 4, 2);
        putBe32(disk, e + 8, start);
        putBe32(disk, e + 12, count);
        putText(disk, e + 16, name);
        putText(disk, e + 48, t);
    };
    entry(1, 1, 63, "Apple", "Apple_partition_map");
    entry(2, 64, volumeBlocks, "Pictures", type);
    disk.insert(disk.end(), volume.begin(), volume.end());
    return disk;
}

Bytes makeAppleSingle(const MacFile &file, int version, bool appleDouble, bool littleEndian,
                      const Bytes &comment) {
    struct Part {
        uint32_t id;
        Bytes bytes;
    };
    Bytes finderInfo(16, 0);
    std::memcpy(finderInfo.data(), file.type.data(), 4);
    std::memcpy(finderInfo.data() + 4, file.creator.data(), 4);
    std::vector<Part> parts = {
        {3, Bytes(file.name.begin(), file.name.end())}, {9, finderInfo}, {2, file.resource}};
    if (!comment.empty())
        parts.push_back({4, comment});
    if (!appleDouble)
        parts.push_back({1, file.data});
    Bytes out(26 + 12 * parts.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        putBe32(out, at, v);
        if (littleEndian)
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at),
                         out.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    };
    put32(0, appleDouble ? 0x00051607 : 0x00051600);
    put32(4, version == 1 ? 0x00010000 : 0x00020000);
    if (version == 1)
        putText(out, 8, "Macintosh       ");
    putBe16(out, 24, static_cast<uint32_t>(parts.size()));
    if (littleEndian)
        std::swap(out[24], out[25]);
    for (size_t i = 0; i < parts.size(); ++i) {
        put32(26 + 12 * i, parts[i].id);
        put32(26 + 12 * i + 4, static_cast<uint32_t>(out.size()));
        put32(26 + 12 * i + 8, static_cast<uint32_t>(parts[i].bytes.size()));
        out.insert(out.end(), parts[i].bytes.begin(), parts[i].bytes.end());
    }
    return out;
}

Bytes makeMacBinary(const MacFile &file) {
    Bytes out(128, 0);
    putPascal(out, 1, file.name);
    putText(out, 65, file.type);
    putText(out, 69, file.creator);
    putBe32(out, 83, static_cast<uint32_t>(file.data.size()));
    putBe32(out, 87, static_cast<uint32_t>(file.resource.size()));
    out[122] = 129;
    out[123] = 129;
    putBe16(out, 124, crc16(out.data(), 124));
    auto append = [&](const Bytes &fork) {
        out.insert(out.end(), fork.begin(), fork.end());
        out.resize((out.size() + 127) / 128 * 128, 0);
    };
    append(file.data);
    append(file.resource);
    return out;
}

Bytes makeBinHex(const MacFile &file, bool rle, uint32_t claimedDataBytes) {
    Bytes stream;
    auto part = [&](const Bytes &bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        const uint16_t crc = crc16(bytes.data(), bytes.size());
        stream.push_back(static_cast<uint8_t>(crc >> 8));
        stream.push_back(static_cast<uint8_t>(crc));
    };
    Bytes header(1 + file.name.size() + 19, 0);
    putPascal(header, 0, file.name);
    const size_t h = 1 + file.name.size() + 1;
    putText(header, h, file.type);
    putText(header, h + 4, file.creator);
    putBe32(header, h + 10,
            claimedDataBytes != 0 ? claimedDataBytes : static_cast<uint32_t>(file.data.size()));
    putBe32(header, h + 14, static_cast<uint32_t>(file.resource.size()));
    part(header);
    part(file.data);
    part(file.resource);
    Bytes packed;
    for (size_t i = 0; i < stream.size();) {
        const uint8_t c = stream[i];
        size_t run = 1;
        while (rle && i + run < stream.size() && stream[i + run] == c && run < 255)
            ++run;
        packed.push_back(c);
        if (c == 0x90)
            packed.push_back(0);
        if (run >= 3) {
            packed.push_back(0x90);
            packed.push_back(static_cast<uint8_t>(run));
        } else {
            run = 1;
        }
        i += run;
    }
    static const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\n:";
    size_t column = 1;
    uint32_t bits = 0;
    int have = 0;
    auto emit = [&](uint32_t six) {
        text += kAlphabet[six & 63];
        if (++column == 64) {
            text += '\n';
            column = 0;
        }
    };
    for (const uint8_t c : packed) {
        bits = bits << 8 | c;
        have += 8;
        while (have >= 6) {
            have -= 6;
            emit(bits >> have);
        }
    }
    if (have > 0)
        emit(bits << (6 - have));
    text += ":\n";
    return Bytes(text.begin(), text.end());
}

Bytes pictureRaster(uint32_t seed) {
    Bytes raster(720 * 72, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t line = 0; line < 720; ++line) {
        if (line % 3 == 0)
            continue;
        for (size_t i = 0; i < 72; ++i) {
            x = x * 1103515245u + 12345u;
            raster[line * 72 + i] = (i / 8 + line) % 4 == 0 ? static_cast<uint8_t>(x >> 16) : 0xAA;
        }
    }
    return raster;
}

Bytes makePicture(uint32_t seed) {
    const Bytes raster = pictureRaster(seed);
    Bytes file(512, 0);
    for (size_t line = 0; line < 720; ++line) {
        const uint8_t *l = raster.data() + line * 72;
        /* Repeats where three or more bytes agree, literals between. */
        for (size_t i = 0; i < 72;) {
            size_t run = 1;
            while (i + run < 72 && l[i + run] == l[i] && run < 128)
                ++run;
            if (run >= 3) {
                file.push_back(static_cast<uint8_t>(257 - run));
                file.push_back(l[i]);
                i += run;
                continue;
            }
            size_t n = 0;
            while (i + n < 72 && n < 128) {
                size_t r = 1;
                while (i + n + r < 72 && l[i + n + r] == l[i + n] && r < 3)
                    ++r;
                if (r >= 3)
                    break;
                ++n;
            }
            file.push_back(static_cast<uint8_t>(n - 1));
            file.insert(file.end(), l + i, l + i + n);
            i += n;
        }
    }
    return file;
}

Bytes decodePicture(const uint8_t *file, uint64_t bytes) {
    Bytes raster(720 * 72, 0xFF);
    uint64_t at = 512;
    for (size_t line = 0; line < 720; ++line) {
        uint8_t *out = raster.data() + line * 72;
        size_t filled = 0;
        while (filled < 72 && at < bytes) {
            const uint8_t c = file[at++];
            if (c < 0x80) {
                for (size_t i = 0; i <= c && at < bytes; ++i, ++at)
                    if (filled < 72)
                        out[filled++] = file[at];
            } else if (at < bytes) {
                const uint8_t value = file[at++];
                for (size_t i = 0; i < 257u - c; ++i)
                    if (filled < 72)
                        out[filled++] = value;
            }
        }
    }
    return raster;
}
