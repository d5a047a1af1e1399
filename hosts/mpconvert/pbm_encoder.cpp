// SPDX-License-Identifier: MIT
#include <cstring>

#include "image_encoders.h"
#include "macpaint.h"

std::vector<uint8_t> encodePbm(const std::vector<uint8_t> &raster) {
    static const char kHeader[] = "P4\n576 720\n";
    static_assert(MACPAINT_WIDTH == 576 && MACPAINT_HEIGHT == 720, "the header spells the size");
    constexpr size_t kHeaderBytes = sizeof kHeader - 1;
    std::vector<uint8_t> pbm(kHeaderBytes + raster.size());
    memcpy(pbm.data(), kHeader, kHeaderBytes);
    memcpy(pbm.data() + kHeaderBytes, raster.data(), raster.size());
    return pbm;
}
