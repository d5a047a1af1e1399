// SPDX-License-Identifier: MIT
/* NuFX archives, as ShrinkIt writes them (and with a Binary II header
 * before them): a master header, then records of threads. A record holds a
 * file (its data and resource forks, its name) or a disk image, which is
 * opened as the volume it holds. All numbers are little-endian. CRCs that
 * disagree are reported and what could be read is still offered. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint8_t kMasterMagic[6] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5}; // "NuFile", high bits alternating
constexpr uint8_t kRecordMagic[4] = {0x4E, 0xF5, 0x46, 0xD8};             // "NuFX"
constexpr uint64_t kMasterBytes = 48;
constexpr uint64_t kRecordLeastBytes = 58; // up to the option list's length
constexpr uint64_t kThreadBytes = 16;
constexpr uint64_t kBinaryTwoBytes = 128;
constexpr uint32_t kMaxThreads = 64;

enum : uint32_t { kClassMessage = 0, kClassData = 2, kClassFilename = 3 };
enum : uint32_t { kKindDataFork = 0, kKindDiskImage = 1, kKindResourceFork = 2 };
enum : uint32_t { kStored = 0, kLzw1 = 2, kLzw2 = 3 };

/* Where the master header starts: 0, or past a Binary II header. */
uint64_t archiveStart(Bytes bytes) {
    if (bytes.has(0, kMasterBytes) && std::memcmp(bytes.data, kMasterMagic, 6) == 0)
        return 0;
    if (bytes.has(0, kBinaryTwoBytes + kMasterBytes) && bytes.data[0] == 0x0A && bytes.data[1] == 0x47 &&
        bytes.data[2] == 0x4C && bytes.data[18] == 0x02 &&
        std::memcmp(bytes.data + kBinaryTwoBytes, kMasterMagic, 6) == 0)
        return kBinaryTwoBytes;
    return UINT64_MAX;
}

struct Thread {
    uint32_t threadClass, format, kind, crc, eof, compressedBytes;
    uint64_t offset; // of its data in the archive
};

std::vector<std::string> splitPath(const std::string &path, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == separator && separator != '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    if (parts.size() > kMaxFolderDepth)
        parts.erase(parts.begin(), parts.end() - kMaxFolderDepth);
    return parts;
}

/* The thread's bytes unpacked to `length`: a view when stored, a buffer
 * otherwise. */
Bytes unpack(Bytes bytes, const Thread &t, uint64_t length, const uint16_t *wantCrc, const std::string &what,
             Sink &sink, bool &problems) {
    const Bytes stored = bytes.sub(t.offset, t.compressedBytes);
    if (stored.size < t.compressedBytes) {
        sink.message(what + " runs past the end of the archive");
        problems = true;
    }
    if (t.format == kStored) {
        if (stored.size < length) {
            sink.message(what + " holds " + std::to_string(stored.size) + " of its " +
                         std::to_string(length) + " bytes");
            problems = true;
        }
        return stored.sub(0, length);
    }
    if (t.format != kLzw1 && t.format != kLzw2) {
        sink.message(what + " is packed in a way not unpacked here (format " + std::to_string(t.format) +
                     ")");
        problems = true;
        return {};
    }
    /* A chunk takes two bytes at least, whatever the header claims. */
    const uint64_t most = (stored.size / 2 + 1) * kShrinkItChunkBytes;
    const uint64_t keep = length < most ? length : most;
    std::vector<uint8_t> *buffer = sink.buffer(keep, what.c_str());
    if (buffer == nullptr) {
        problems = true;
        return {};
    }
    /* The first reading that unpacks cleanly, to the CRC where there is
     * one; else the first reading's bytes, and what went wrong with them. */
    const bool lzw2 = t.format == kLzw2;
    std::string problem;
    uint64_t made = 0;
    bool clean = false;
    for (const ShrinkItReading &reading : kShrinkItReadings) {
        if (!lzw2 && !reading.carryLastCode)
            continue; // LZW/1 begins every chunk afresh
        problem.clear();
        made = expandShrinkIt(stored, lzw2, reading, buffer->data(), keep, problem);
        clean = problem.empty() && made == length &&
                (wantCrc == nullptr || crc16(buffer->data(), made, 0xFFFF) == *wantCrc);
        if (clean || !sink.charge(made))
            break;
    }
    if (!clean) {
        problem.clear();
        made = expandShrinkIt(stored, lzw2, kShrinkItReadings[0], buffer->data(), keep, problem);
    }
    if (!problem.empty() || made < length) {
        sink.message(what + ": " + (problem.empty() ? "the data end early" : problem));
        problems = true;
    }
    return {buffer->data(), made};
}

} // namespace

bool recogniseNufx(Bytes bytes) {
    const uint64_t start = archiveStart(bytes);
    return start != UINT64_MAX && bytes.has(start + kMasterBytes, 4) &&
           std::memcmp(bytes.data + start + kMasterBytes, kRecordMagic, 4) == 0;
}

void readNufx(Bytes whole, Sink &sink) {
    const Bytes bytes = whole.sub(archiveStart(whole), whole.size);
    if (crc16(bytes.data + 8, kMasterBytes - 8) != le16(bytes.data + 6))
        sink.message("the CRC of the master header is wrong: it may be damaged");
    const uint32_t records = le32(bytes.data + 8);
    uint64_t at = kMasterBytes;
    for (uint32_t r = 0; r < records && !sink.full(); ++r) {
        const std::string where = "record " + std::to_string(r + 1);
        if (!bytes.has(at, kRecordLeastBytes) || std::memcmp(bytes.data + at, kRecordMagic, 4) != 0) {
            sink.message(where + " of " + std::to_string(records) + " is not there");
            return;
        }
        const uint8_t *h = bytes.data + at;
        const uint32_t attribBytes = le16(h + 6);
        const uint32_t threads = le32(h + 10);
        if (attribBytes < kRecordLeastBytes || !bytes.has(at, attribBytes) || threads > kMaxThreads) {
            sink.message(where + " has a header of " + std::to_string(attribBytes) + " bytes and " +
                         std::to_string(threads) + " threads: not read further");
            return;
        }
        const uint32_t nameBytes = le16(h + attribBytes - 2);
        const uint64_t threadsAt = at + attribBytes + nameBytes;
        if (!bytes.has(threadsAt, threads * kThreadBytes)) {
            sink.message(where + " ends inside its header");
            return;
        }
        bool problems = false;
        if (crc16(h + 6, threadsAt + threads * kThreadBytes - at - 6) != le16(h + 4)) {
            sink.message(where + ": the CRC of its header is wrong: it may be damaged");
            problems = true;
        }
        std::string name(reinterpret_cast<const char *>(h + attribBytes), nameBytes);
        std::vector<Thread> list;
        uint64_t dataAt = threadsAt + threads * kThreadBytes;
        for (uint32_t i = 0; i < threads; ++i) {
            const uint8_t *t = bytes.data + threadsAt + i * kThreadBytes;
            list.push_back(
                {le16(t), le16(t + 2), le16(t + 4), le16(t + 6), le32(t + 8), le32(t + 12), dataAt});
            dataAt += le32(t + 12);
        }
        for (const Thread &t : list)
            if (t.threadClass == kClassFilename) {
                const Bytes text = bytes.sub(t.offset, t.eof < t.compressedBytes ? t.eof : t.compressedBytes);
                name.assign(reinterpret_cast<const char *>(text.data), static_cast<size_t>(text.size));
            }
        const char separator = static_cast<char>(h[16]);
        FoundFile file;
        file.components = splitPath(name, separator);
        macTypeOfProdos(le32(h + 22) & 0xFF, le32(h + 26) & 0xFFFF, file.type, file.creator);
        const uint32_t version = le16(h + 8);
        /* Records of version 3 keep the CRC of each fork or disk unpacked,
         * from 0xFFFF. */
        auto checkCrc = [&](const Thread &t, Bytes data, const std::string &what) {
            if (version >= 3 && data.size > 0 && crc16(data.data, data.size, 0xFFFF) != t.crc) {
                sink.message(what + ": its CRC is wrong: it may be damaged");
                problems = true;
            }
        };
        for (const Thread &t : list) {
            if (t.threadClass != kClassData)
                continue;
            const uint16_t storedCrc = static_cast<uint16_t>(t.crc);
            const uint16_t *wantCrc = version >= 3 ? &storedCrc : nullptr;
            if (t.kind == kKindResourceFork) {
                file.resourceForkBytes = t.eof;
            } else if (t.kind == kKindDataFork) {
                file.dataFork = unpack(bytes, t, t.eof, wantCrc, where + "'s data fork", sink, problems);
                checkCrc(t, file.dataFork, where + "'s data fork");
            } else if (t.kind == kKindDiskImage) {
                /* The header's blocks give a disk's size; some writers leave
                 * the thread's length 0. */
                const uint64_t blockBytes = le16(h + 30), blocks = le32(h + 26);
                const uint64_t size =
                    blockBytes == 512 && blocks > 0 && blocks <= 65535 ? blocks * 512 : t.eof;
                file.dataFork = unpack(bytes, t, size, wantCrc, where + "'s disk image", sink, problems);
                checkCrc(t, file.dataFork, where + "'s disk image");
                file.volume = true;
            }
        }
        file.problems = problems;
        sink.add(std::move(file));
        at = dataAt;
    }
}

} // namespace mpf
