// SPDX-License-Identifier: MIT
// The one MacBinary reader's rules, which the finder's evidence and the
// containers share: a table of headers and what each is.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "container_makers.h"
#include "crc16.h"
#include "macbinary.h"

namespace {

Bytes header(const std::function<void(Bytes &)> &change, bool crc = true) {
    Bytes h = makeMacBinary({"Name", "PNTG", "MPNT", Bytes(1000, 0x55), {}});
    change(h);
    if (crc)
        putBe16(h, 124, mpf::crc16(h.data(), 124));
    return h;
}

TEST(MacBinaryRules, ByStructureWhateverTheType) {
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t version;
        bool typeSaysNothing;
    } cases[] = {
        {"II", header([](Bytes &) {}), 2, true},
        {"III", header([](Bytes &h) { std::memcpy(&h[102], "mBIN", 4); }), 3, true},
        {"III whose CRC is lost", header([](Bytes &h) { std::memcpy(&h[102], "mBIN", 4); }, false), 3, true},
        {"I: zeros where I has them", header([](Bytes &h) { std::memset(&h[99], 0, 29); }, false), 1, true},
        {"II whose CRC is wrong is no I", header([](Bytes &h) { h[124] ^= 1; }, false), 0, false},
        {"II needing a version below 129", header([](Bytes &h) { h[123] = 1; }), 0, false},
        {"a type of another format", header([](Bytes &h) { std::memcpy(&h[65], "PNGf", 4); }), 2, false},
        {"a lost type", header([](Bytes &h) { std::memcpy(&h[65], "????", 4); }), 2, true},
        {"zeros for a type", header([](Bytes &h) { std::memset(&h[65], 0, 4); }), 2, true},
        {"no name", header([](Bytes &h) { h[1] = 0; }), 0, false},
        {"a name of 64", header([](Bytes &h) { h[1] = 64; }), 0, false},
        {"byte 74 set", header([](Bytes &h) { h[74] = 1; }), 0, false},
        {"a fork past 2 GiB", header([](Bytes &h) { putBe32(h, 83, 0x80000000u); }), 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const mpf::MacBinary mb = mpf::readMacBinary(k.bytes.data(), k.bytes.size());
        EXPECT_EQ(mb.version, k.version);
        if (k.version == 0)
            continue;
        EXPECT_EQ(mb.typeSaysNothing, k.typeSaysNothing);
        EXPECT_EQ(mb.name, "Name");
        EXPECT_EQ(mb.dataForkBytes, 1000u);
        EXPECT_EQ(mb.dataOffset, 128u);
        EXPECT_TRUE(mb.dataForkThere);
    }
    /* A secondary header moves the data fork on, padded to 128; a cut file
     * keeps its header but not its fork. */
    const Bytes second = header([](Bytes &h) { putBe16(h, 120, 20); });
    EXPECT_EQ(mpf::readMacBinary(second.data(), second.size()).dataOffset, 256u);
    const Bytes whole = header([](Bytes &) {});
    const mpf::MacBinary cut = mpf::readMacBinary(whole.data(), 600);
    EXPECT_EQ(cut.version, 2u);
    EXPECT_FALSE(cut.dataForkThere);
}

} // namespace
