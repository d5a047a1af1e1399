// SPDX-License-Identifier: MIT
/* ShrinkIt's thread compression, as the Apple II tools read it. The data go
 * in chunks of 4096 bytes (a 5.25-inch track), the last padded with zeros.
 * Each chunk is run-length packed (a run of four or more as the escape
 * byte, the count less one, the value; the escape byte itself always as a
 * run), unless that would not make it smaller, and then LZW packed, unless
 * that would not make it smaller either.
 *
 * The LZW codes are 9 to 12 bits, low bit first; 0x100 clears the table and
 * 0x101 is the first free entry. The width follows the next free entry one
 * code early: 9 bits while the entry after it is below 0x200, and so on.
 *
 * LZW/1 (P8 ShrinkIt): the thread opens with the CRC of the padded chunks,
 * the volume number and the escape byte; each chunk has a two-byte length
 * after run-length packing and a one-byte LZW flag, and begins a fresh
 * table. Its codes end where the chunk's bytes are made, at the next whole
 * byte.
 *
 * LZW/2 (GS/ShrinkIt): the thread opens with the volume number and the
 * escape byte; each chunk has a word of its length after run-length packing
 * (13 bits) and the LZW flag (bit 15), and, when packed, a word of the
 * chunk's whole length. The table and the last code carry on from chunk to
 * chunk; a chunk stored without LZW clears them.
 *
 * That is the reading tried first. The descriptions leave two things open,
 * so that the other readings are there for a thread whose CRC disagrees
 * with the first: whether a chunk of LZW/2 takes up the last code of the
 * chunk before (or begins its strings afresh on the table kept), and
 * whether the width follows the next free entry one code early or on
 * time. */
#include <cstring>

#include "container_internal.h"

namespace mpf {

namespace {

constexpr uint32_t kClearCode = 0x100;
constexpr uint32_t kFirstFree = 0x101;
constexpr uint32_t kTableSize = 0x1000;
constexpr uint32_t kNoCode = 0xFFFFFFFF;

uint32_t codeWidth(uint32_t next) {
    return next < 0x200 ? 9 : next < 0x400 ? 10 : next < 0x800 ? 11 : 12;
}

/* The table and the codes read so far, which LZW/2 keeps between chunks. */
struct LzwState {
    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint32_t entry = kFirstFree;
    uint32_t oldCode = kNoCode;
    uint8_t finalByte = 0;

    void clear() {
        entry = kFirstFree;
        oldCode = kNoCode;
    }
};

/* Expands LZW codes from `in` until `want` bytes are made. `used` gets the
 * bytes the codes took (to the next whole byte); false when the codes are
 * bad or end early, with what was made in `made`. */
bool expandLzw(const uint8_t *in, uint64_t inBytes, uint8_t *out, uint32_t want, LzwState &s, uint32_t ahead,
               uint64_t &used, uint32_t &made) {
    uint8_t stack[kTableSize + 1];
    uint64_t bit = 0;
    made = 0;
    bool ok = true;
    while (made < want) {
        const uint32_t width = codeWidth(s.entry + ahead);
        if (bit + width > inBytes * 8) {
            ok = false;
            break;
        }
        uint32_t code = 0;
        for (uint32_t i = 0; i < width; ++i, ++bit)
            code |= static_cast<uint32_t>(in[bit >> 3] >> (bit & 7) & 1) << i;
        if (code == kClearCode) {
            s.clear();
            continue;
        }
        if (s.oldCode == kNoCode) {
            /* A byte, or (a chunk begun afresh on the table kept) a string
             * already there; nothing is added. */
            if (code >= s.entry) {
                ok = false;
                break;
            }
            uint32_t depth = 0;
            for (uint32_t c = code; c > 0xFF; c = s.prefix[c])
                stack[depth++] = s.suffix[c];
            uint32_t first = code;
            while (first > 0xFF)
                first = s.prefix[first];
            stack[depth++] = static_cast<uint8_t>(first);
            if (depth > want - made) {
                ok = false;
                break;
            }
            while (depth > 0)
                out[made++] = stack[--depth];
            s.oldCode = code;
            s.finalByte = static_cast<uint8_t>(first);
            continue;
        }
        if (code > s.entry || (code == s.entry && s.entry >= kTableSize)) {
            ok = false;
            break;
        }
        const uint32_t inCode = code;
        uint32_t depth = 0;
        if (code == s.entry) { // the string just being defined: the last one and its first byte
            stack[depth++] = s.finalByte;
            code = s.oldCode;
        }
        while (code > 0xFF) {
            stack[depth++] = s.suffix[code];
            code = s.prefix[code];
        }
        s.finalByte = static_cast<uint8_t>(code);
        stack[depth++] = s.finalByte;
        while (depth > 0 && made < want)
            out[made++] = stack[--depth];
        if (depth > 0) {
            ok = false; // a string past the chunk's end
            break;
        }
        if (s.entry < kTableSize) {
            s.prefix[s.entry] = static_cast<uint16_t>(s.oldCode);
            s.suffix[s.entry] = s.finalByte;
            ++s.entry;
        }
        s.oldCode = inCode;
    }
    used = (bit + 7) / 8;
    return ok;
}

/* Undoes the run-length packing of `in` into the 4096 bytes of `out`;
 * false when the runs do not make exactly that many. */
bool expandRuns(const uint8_t *in, uint32_t inBytes, uint8_t escape, uint8_t *out) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < inBytes;) {
        if (in[i] != escape) {
            if (at >= kShrinkItChunkBytes)
                return false;
            out[at++] = in[i++];
            continue;
        }
        if (i + 2 >= inBytes)
            return false;
        const uint32_t count = in[i + 1] + 1u;
        if (at + count > kShrinkItChunkBytes)
            return false;
        std::memset(out + at, in[i + 2], count);
        at += count;
        i += 3;
    }
    return at == kShrinkItChunkBytes;
}

} // namespace

uint64_t expandShrinkIt(Bytes in, bool lzw2, ShrinkItReading reading, uint8_t *out, uint64_t outBytes,
                        std::string &problem) {
    const uint64_t headerBytes = lzw2 ? 2 : 4;
    if (!in.has(0, headerBytes)) {
        problem = "the compressed data end before their header";
        return 0;
    }
    const uint16_t storedCrc = le16(in.data);
    const uint8_t escape = in.data[headerBytes - 1];
    auto state = std::make_unique<LzwState>();
    uint8_t chunk[kShrinkItChunkBytes];
    uint8_t packed[kShrinkItChunkBytes];
    uint16_t crc = 0;
    uint64_t at = headerBytes;
    uint64_t done = 0;
    for (; done < outBytes; done += kShrinkItChunkBytes) {
        uint32_t runBytes = 0;
        bool lzw = false;
        uint64_t chunkEnd = 0; // LZW/2: where the next chunk starts
        if (lzw2) {
            if (!in.has(at, 2)) {
                problem = "the compressed data end after " + std::to_string(done) + " bytes";
                return done;
            }
            const uint16_t word = le16(in.data + at);
            runBytes = word & 0x1FFF;
            lzw = (word & 0x8000) != 0;
            if (lzw) {
                if (!in.has(at, 4) || le16(in.data + at + 2) < 4) {
                    problem = "a chunk's length is missing or too short";
                    return done;
                }
                chunkEnd = at + le16(in.data + at + 2);
                at += 4;
                if (!reading.carryLastCode)
                    state->oldCode = kNoCode;
            } else {
                at += 2;
                state->clear();
            }
        } else {
            if (!in.has(at, 3)) {
                problem = "the compressed data end after " + std::to_string(done) + " bytes";
                return done;
            }
            runBytes = le16(in.data + at);
            lzw = in.data[at + 2] != 0;
            at += 3;
            state->clear();
        }
        if (runBytes > kShrinkItChunkBytes) {
            problem = "a chunk claims " + std::to_string(runBytes) + " bytes, more than 4096";
            return done;
        }
        const uint8_t *runs = nullptr;
        if (lzw) {
            uint64_t used = 0;
            uint32_t made = 0;
            if (!expandLzw(in.data + at, in.size - at, packed, runBytes, *state, reading.widthAhead, used,
                           made)) {
                problem = "the LZW codes of the chunk at byte " + std::to_string(done) + " are damaged";
                return done;
            }
            runs = packed;
            at = lzw2 ? chunkEnd : at + used;
        } else {
            if (!in.has(at, runBytes)) {
                problem = "the compressed data end inside the chunk at byte " + std::to_string(done);
                return done;
            }
            runs = in.data + at;
            at += runBytes;
        }
        if (runBytes == kShrinkItChunkBytes)
            std::memcpy(chunk, runs, kShrinkItChunkBytes);
        else if (!expandRuns(runs, runBytes, escape, chunk)) {
            problem = "the runs of the chunk at byte " + std::to_string(done) + " do not make 4096 bytes";
            return done;
        }
        if (!lzw2)
            crc = crc16(chunk, kShrinkItChunkBytes, crc);
        const uint64_t take = outBytes - done < kShrinkItChunkBytes ? outBytes - done : kShrinkItChunkBytes;
        std::memcpy(out + done, chunk, static_cast<size_t>(take));
    }
    if (!lzw2 && crc != storedCrc)
        problem = "the CRC of the unpacked data is wrong: they may be damaged";
    return outBytes;
}

} // namespace mpf
