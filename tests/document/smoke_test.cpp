// SPDX-License-Identifier: MIT
// A whole document through the exports, end to end.
#include <gtest/gtest.h>

#include "packbits.h"
#include "recording_host.h"
#include "test_bytes.h"

TEST(Smoke, DecodesAWholeDocument) {
    const Bytes raster = steppedRaster(7);
    RecordingHost host(macPaintFile(packRaster(raster)));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    host.decodeAll();
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    for (size_t y = 0; y < host.lines.size(); y++)
        ASSERT_EQ(0, memcmp(host.lines[y].data(), &raster[y * 72], 72)) << "line " << y;
    // A line break comes between lines and the end break closes the last one, so 720 lines give
    // 719 of the first and one of the second, with neither doubled at the end.
    EXPECT_EQ(host.breaksWith(BREAK_LINE), 719u);
    EXPECT_EQ(host.breaksWith(BREAK_END), 1u);
}
