// SPDX-License-Identifier: MIT
// netpbm's encoder as an oracle: every picture it made must decode to
// exactly the raster it was made from.
#include <gtest/gtest.h>

#include "fixture_files.h"
#include "test_bytes.h"

namespace {

TEST(Netpbm, EveryPictureDecodesToItsSourceRaster) {
    std::vector<std::string> names = fixtureNames();
    ASSERT_FALSE(names.empty()) << "no pictures in " << fixtureDir();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Bytes file, raster;
        std::string why;
        ASSERT_TRUE(readFile(fixtureDir() + "/" + name + ".mac", file)) << name;
        ASSERT_TRUE(readPbmRaster(fixtureDir() + "/" + name + ".pbm", raster, why)) << why;

        RecordingHost host(file);
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        ASSERT_EQ(host.tell().savedPos, 512u);
        host.decodeAll();
        ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
        for (size_t y = 0; y < MACPAINT_HEIGHT; y++)
            ASSERT_EQ(hex(rasterLine(raster, y)), hex(host.lines[y])) << "line " << y;
        EXPECT_EQ(host.breaksWith(BREAK_LINE), 719u);
        EXPECT_EQ(host.breaksWith(BREAK_END), 1u);
        // The encoder packs every line whole, so the data end with the last line.
        EXPECT_EQ(host.tell().savedPos, file.size());
    }
}

} // namespace
