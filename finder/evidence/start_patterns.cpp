// SPDX-License-Identifier: MIT
// The byte patterns that the files the finder reads begin with, for hosts
// whose framework picks a reader by pattern before any reader sees the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "macpaint_finder.h"
#include "wrapper_signatures.h"

namespace {

// The versions found at the start of real MacPaint headers: 0 and 2 as
// MacPaint wrote them, 3, and one writer's 0x3F2EFFBA.
constexpr std::array<uint32_t, 4> kHeaderVersions = {0u, 2u, 3u, 0x3F2EFFBAu};
// Where the header stands: at the start, or after a MacBinary header or
// another 128-byte prefix (a DOS-side stub among them).
constexpr uint32_t kPrefixBytes = 128;
// A header ends in 204 bytes of zero padding after its version and 38 fill
// patterns; a version 0 after a prefix is too common a pattern without it.
constexpr size_t kPaddingFirst = 308;
constexpr size_t kHeaderBytes = 512;

struct Stored {
    uint32_t offset;
    uint32_t length;
    std::array<uint8_t, MPF_START_PATTERN_MOST_BYTES> bytes;
    std::array<uint8_t, MPF_START_PATTERN_MOST_BYTES> mask;
    const char *what;
};

constexpr Stored header(uint32_t offset, uint32_t version, bool padding, const char *what) {
    Stored p{offset, padding ? uint32_t{kHeaderBytes} : 4u, {}, {}, what};
    for (size_t i = 0; i < 4; i++) {
        p.bytes[i] = static_cast<uint8_t>(version >> (24 - 8 * i));
        p.mask[i] = 0xFF;
    }
    if (padding)
        for (size_t i = kPaddingFirst; i < kHeaderBytes; i++)
            p.mask[i] = 0xFF;
    return p;
}

template <size_t N> constexpr Stored text(const char (&signature)[N], const char *what) {
    Stored p{0, N - 1, {}, {}, what};
    for (size_t i = 0; i + 1 < N; i++) {
        p.bytes[i] = static_cast<uint8_t>(signature[i]);
        p.mask[i] = 0xFF;
    }
    return p;
}

constexpr Stored magic(uint32_t value, const char *what) {
    return header(0, value, false, what);
}

constexpr std::array<Stored, 11> kStored = {{
    header(0, kHeaderVersions[0], false, "a header of version 0"),
    header(0, kHeaderVersions[1], false, "a header of version 2"),
    header(0, kHeaderVersions[2], false, "a header of version 3"),
    header(0, kHeaderVersions[3], false, "a header of version 0x3f2effba"),
    header(kPrefixBytes, kHeaderVersions[0], true, "a header of version 0 after 128 bytes"),
    header(kPrefixBytes, kHeaderVersions[1], false, "a header of version 2 after 128 bytes"),
    header(kPrefixBytes, kHeaderVersions[2], false, "a header of version 3 after 128 bytes"),
    header(kPrefixBytes, kHeaderVersions[3], false, "a header of version 0x3f2effba after 128 bytes"),
    text(mpf::kBinHexBanner, "a BinHex file"),
    magic(mpf::kAppleSingleMagic, "an AppleSingle file"),
    magic(mpf::kAppleDoubleMagic, "an AppleDouble file"),
}};

template <size_t... I>
constexpr std::array<MpfStartPattern, sizeof...(I)> published(std::index_sequence<I...>) {
    return {{{kStored[I].offset, kStored[I].length, kStored[I].bytes.data(), kStored[I].mask.data(),
              kStored[I].what}...}};
}

// Made at compile time: nothing runs when the library loads.
constexpr std::array<MpfStartPattern, kStored.size()> kPatterns =
    published(std::make_index_sequence<kStored.size()>{});

} // namespace

uint32_t mpfStartPatternCount(void) {
    return static_cast<uint32_t>(kStored.size());
}

const MpfStartPattern *mpfStartPatternAt(uint32_t index) {
    return index < kStored.size() ? &kPatterns[index] : nullptr;
}
