// SPDX-License-Identifier: MIT
// How the wrappers that carry Mac files begin: the containers' readers test
// for them, and the start patterns offer hosts the same bytes.
#ifndef MPF_WRAPPER_SIGNATURES_H
#define MPF_WRAPPER_SIGNATURES_H

#include <cstdint>

namespace mpf {

// Big-endian at the file's start.
constexpr uint32_t kAppleSingleMagic = 0x00051600;
constexpr uint32_t kAppleDoubleMagic = 0x00051607;
// What every BinHex maker's banner begins with; each words the rest of the
// line its own way.
constexpr char kBinHexBanner[] = "(This file must be converted";

} // namespace mpf

#endif
