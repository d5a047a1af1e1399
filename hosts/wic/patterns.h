// SPDX-License-Identifier: MIT
// The codec's sniffing patterns, as registered for WIC's pattern check.
#ifndef MACPAINT_WIC_PATTERNS_H
#define MACPAINT_WIC_PATTERNS_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace wic {

// Where WIC's pattern check offers a file to the codec: a header of version
// 0 or 2 at the start, or at 128 (after a MacBinary header or another
// 128-byte prefix) with the 204 bytes of zero padding that end every header.
// The codec's content recognition decides; the patterns only keep other
// formats from being offered to it at all.
inline constexpr size_t kPatternMostBytes = 512;
inline constexpr size_t kPaddingFirst = 308; // after the version and the 38 fill patterns

struct Pattern {
    DWORD position;
    DWORD length;
    std::array<BYTE, kPatternMostBytes> pattern;
    std::array<BYTE, kPatternMostBytes> mask;
};

constexpr Pattern headerPattern(DWORD position, BYTE version) {
    const bool padding = position != 0;
    Pattern p{position, padding ? DWORD{kPatternMostBytes} : DWORD{4}, {}, {}};
    for (size_t i = 0; i < 4; i++)
        p.mask[i] = 0xFF;
    p.pattern[3] = version;
    if (padding)
        for (size_t i = kPaddingFirst; i < kPatternMostBytes; i++)
            p.mask[i] = 0xFF;
    return p;
}

// Where the last pattern ends: no pattern check reads further.
inline constexpr size_t kPatternsEnd = 128 + kPatternMostBytes;

inline constexpr std::array<Pattern, 4> kPatterns = {{
    headerPattern(0, 0),
    headerPattern(0, 2),
    headerPattern(128, 0),
    headerPattern(128, 2),
}};

// Where WIC's pattern check leaves a stream whose first `count` bytes are
// `bytes`: just after the first pattern that they match, as it read the
// patterns in order. 0 when they match none.
inline uint64_t patternCheckEnd(const uint8_t *bytes, size_t count) {
    for (const Pattern &p : kPatterns) {
        if (count < size_t{p.position} + p.length)
            continue;
        bool matches = true;
        for (size_t i = 0; i < p.length && matches; i++)
            matches = (bytes[p.position + i] & p.mask[i]) == p.pattern[i];
        if (matches)
            return uint64_t{p.position} + p.length;
    }
    return 0;
}

} // namespace wic

#endif
