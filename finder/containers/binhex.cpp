// SPDX-License-Identifier: MIT
/* BinHex 4.0: six bits a character from a 64-character alphabet between
 * colons, then a run-length escape (0x90), then a header, the data fork and
 * the resource fork, each followed by its CRC. A bad CRC is reported and
 * the file still offered: the picture inside may well be whole. */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container_internal.h"
#include "wrapper_signatures.h"

namespace mpf {

namespace {

constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr uint64_t kBannerSearchBytes = uint64_t{8} * 1024; // mail headers and notes may come first

constexpr uint8_t kNotInAlphabet = 0xFF;
constexpr uint64_t kGrowBytes = uint64_t{1} << 20; // a fork's buffer grows by this, as bytes come

struct SixBitTable {
    uint8_t value[256]; // 0xFF: not in the alphabet
    constexpr SixBitTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = kNotInAlphabet;
        for (uint8_t i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = i;
    }
};
constexpr SixBitTable kSixBit;

bool isSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* The offset just past the opening colon, or 0 when there is none. */
uint64_t streamStart(Bytes bytes) {
    const uint64_t searched = bytes.size < kBannerSearchBytes ? bytes.size : kBannerSearchBytes;
    const uint64_t bannerBytes = sizeof kBinHexBanner - 1;
    for (uint64_t i = 0; i + bannerBytes <= searched; ++i) {
        if (bytes.data[i] != '(' || std::memcmp(bytes.data + i, kBinHexBanner, bannerBytes) != 0)
            continue;
        /* The stream opens with a colon at the start of a later line. */
        for (uint64_t j = i + bannerBytes; j < bytes.size; ++j)
            if (bytes.data[j] == ':' && (bytes.data[j - 1] == '\n' || bytes.data[j - 1] == '\r'))
                return j + 1;
        return 0;
    }
    /* No banner: a colon first, then a full line of the alphabet. */
    uint64_t i = 0;
    while (i < bytes.size && isSpace(bytes.data[i]))
        ++i;
    if (i >= bytes.size || bytes.data[i] != ':')
        return 0;
    uint64_t run = 0;
    for (uint64_t j = i + 1; j < bytes.size && run < 64; ++j, ++run)
        if (kSixBit.value[bytes.data[j]] == kNotInAlphabet)
            break;
    return run >= 48 ? i + 1 : 0;
}

/* The decoded stream: characters to bytes, then the run-length escape. */
class Decoder {
  public:
    Decoder(Bytes bytes, uint64_t start) : bytes_(bytes), at_(start) {}

    /* The next byte, or -1 at the end of the stream. */
    int next() {
        if (repeat_ > 0) {
            --repeat_;
            return last_;
        }
        for (;;) {
            const int c = nextSixBitByte();
            if (c < 0)
                return -1;
            if (c != 0x90)
                return last_ = c;
            const int count = nextSixBitByte();
            if (count < 0)
                return -1;
            if (count == 0)
                return last_ = 0x90;
            /* The byte before the escape was already given once; a count
             * of one repeats nothing. */
            if (count > 1) {
                repeat_ = count - 2;
                return last_;
            }
        }
    }

    bool badCharacter() const { return badCharacter_; }
    bool closed() const { return closed_; }

  private:
    int nextSixBitByte() {
        while (bits_ < 8) {
            if (ended_)
                return -1;
            if (at_ >= bytes_.size) {
                ended_ = true;
                return -1;
            }
            const uint8_t c = bytes_.data[at_++];
            if (isSpace(c))
                continue;
            if (c == ':') {
                ended_ = closed_ = true;
                return -1;
            }
            const uint8_t v = kSixBit.value[c];
            if (v == kNotInAlphabet) {
                ended_ = badCharacter_ = true;
                return -1;
            }
            accumulator_ = (accumulator_ << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
            bits_ += 6;
        }
        bits_ -= 8;
        return static_cast<int>(accumulator_ >> bits_ & 0xFF);
    }

    Bytes bytes_;
    uint64_t at_;
    uint32_t accumulator_ = 0;
    int bits_ = 0;
    int last_ = 0;
    int repeat_ = 0;
    bool ended_ = false, closed_ = false, badCharacter_ = false;
};

/* Reads `count` bytes into `out` (when given), with their CRC; returns the
 * number read before the stream ended. */
uint64_t readPart(Decoder &decoder, uint64_t count, uint8_t *out, uint16_t &crc) {
    /* Without `out`, the bytes pass through a small buffer for the CRC. */
    uint8_t chunk[4096];
    uint64_t n = 0;
    while (n < count) {
        uint8_t *to = out != nullptr ? out + n : chunk;
        const uint64_t room = out != nullptr ? count - n : std::min<uint64_t>(count - n, sizeof chunk);
        uint64_t got = 0;
        for (int c; got < room && (c = decoder.next()) >= 0; ++got)
            to[got] = static_cast<uint8_t>(c);
        crc = crc16(to, got, crc);
        n += got;
        if (got < room)
            break;
    }
    return n;
}

/* Reads the stored CRC after a part and compares; reports a mismatch. */
bool checkCrc(Decoder &decoder, uint16_t computed, const char *part, Sink &sink) {
    const int hi = decoder.next();
    const int lo = decoder.next();
    if (hi < 0 || lo < 0) {
        sink.message(std::string("the file ends before the CRC of the ") + part);
        return false;
    }
    const auto stored = static_cast<uint16_t>(hi << 8 | lo);
    if (stored == computed)
        return true;
    char text[160];
    (void)std::snprintf(text, sizeof text,
                        "the CRC of the %s is %04X where the file says %04X: it may be damaged", part,
                        computed, stored);
    sink.message(text);
    return false;
}

} // namespace

bool recogniseBinHex(Bytes bytes) {
    return streamStart(bytes) != 0;
}

void readBinHex(Bytes bytes, Sink &sink) {
    Decoder decoder(bytes, streamStart(bytes));
    uint16_t crc = 0;
    uint8_t header[64 + 19] = {};
    if (readPart(decoder, 1, header, crc) != 1 || header[0] > 63) {
        sink.message(header[0] > 63 ? "the name is longer than 63 bytes: not a BinHex header"
                                    : "the stream ends before its header");
        return;
    }
    const uint32_t nameBytes = header[0];
    if (readPart(decoder, nameBytes + 19, header + 1, crc) != nameBytes + 19) {
        sink.message("the stream ends inside its header");
        return;
    }
    FoundFile file;
    file.components.emplace_back(reinterpret_cast<const char *>(header + 1), nameBytes);
    const uint8_t *rest = header + 1 + nameBytes + 1; // past the version byte
    std::memcpy(file.type, rest, 4);
    std::memcpy(file.creator, rest + 4, 4);
    const uint32_t dataBytes = be32(rest + 10);
    const uint32_t resourceBytes = be32(rest + 14);
    file.resourceForkBytes = resourceBytes;
    if (!checkCrc(decoder, crc, "header", sink))
        file.problems = true;

    /* The fork grows with the bytes the stream really gives, whatever the
     * header declares: a short stream that claims gigabytes costs what it
     * holds, and reads as it would under any larger claim. */
    std::vector<uint8_t> *data = sink.buffer(0, "the data fork");
    crc = 0;
    uint64_t got = 0;
    bool spent = false;
    while (got < dataBytes) {
        const uint64_t step = std::min<uint64_t>(dataBytes - got, kGrowBytes);
        data->resize(static_cast<size_t>(got + step));
        const uint64_t n = readPart(decoder, step, data->data() + got, crc);
        got += n;
        if (!sink.charge(n)) {
            sink.limit(1, "stopped inside the data fork after " + std::to_string(got) +
                              " bytes: the bytes it would take exceed what one input may use");
            spent = true;
            break;
        }
        if (n < step)
            break;
    }
    data->resize(static_cast<size_t>(got));
    file.dataFork = {data->data(), got};
    if (got < dataBytes && !spent) {
        sink.message("the stream ends inside the data fork (" + std::to_string(got) + " of " +
                     std::to_string(dataBytes) + " bytes)");
        file.problems = true;
    } else if (spent || !checkCrc(decoder, crc, "data fork", sink)) {
        file.problems = true; // stopped at the budget (said), or a wrong CRC (said)
    } else {
        /* The resource fork is only checked, through a small buffer: nothing
         * of it is kept, and the walk ends where the stream does. */
        crc = 0;
        if (readPart(decoder, resourceBytes, nullptr, crc) < resourceBytes) {
            sink.message("the stream ends inside the resource fork");
            file.problems = true;
        } else if (!checkCrc(decoder, crc, "resource fork", sink)) {
            file.problems = true;
        }
    }
    if (decoder.badCharacter())
        sink.message("a character outside the BinHex alphabet ends the stream early");
    sink.add(std::move(file));
}

} // namespace mpf
