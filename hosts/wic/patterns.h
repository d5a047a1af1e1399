// SPDX-License-Identifier: MIT
// The codec's sniffing patterns, as registered for WIC's pattern check: the
// finder's own patterns of how the files it reads begin (mpfStartPatternAt),
// so that what WIC offers the codec follows what the finder knows.
#ifndef MACPAINT_WIC_PATTERNS_H
#define MACPAINT_WIC_PATTERNS_H

#include <cstddef>
#include <cstdint>

#include "libraries.h"

namespace wic {

// No pattern of the finder's reaches further into a file than this.
inline constexpr size_t kPatternsEnd = 128 + MPF_START_PATTERN_MOST_BYTES;

inline bool patternMatches(const MpfStartPattern &p, const uint8_t *bytes, size_t count) {
    if (count < size_t{p.offset} + p.length)
        return false;
    for (size_t i = 0; i < p.length; i++)
        if ((bytes[p.offset + i] & p.mask[i]) != p.bytes[i])
            return false;
    return true;
}

// Whether a stream whose first `count` bytes are `bytes` may have been left
// at `standing` by WIC's pattern check, which reads the patterns from the
// stream's start and, in wine, leaves the stream just after the one that
// matched.
inline bool leftByPatternCheck(const Libraries &lib, const uint8_t *bytes, size_t count, uint64_t standing) {
    for (uint32_t i = 0; const MpfStartPattern *p = lib.startPatternAt(i); i++)
        if (uint64_t{p->offset} + p->length == standing && patternMatches(*p, bytes, count))
            return true;
    return false;
}

} // namespace wic

#endif
