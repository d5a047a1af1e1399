// SPDX-License-Identifier: MIT
// What a file is when it is another format, by its first bytes: evidence
// against a MacPaint picture, weighed against what its packed data say.
#ifndef MPF_SIGNATURES_H
#define MPF_SIGNATURES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mpf {

// The format with its article ("a PNG image"), or "" when none is known.
std::string otherFormatOf(const uint8_t *bytes, size_t count);

} // namespace mpf

#endif
