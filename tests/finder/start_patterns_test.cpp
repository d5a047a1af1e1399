// SPDX-License-Identifier: MIT
// The start patterns a host registers with a pattern-checking framework:
// every kind of start the finder reads by header matches one, and other
// formats' beginnings match none.
#include <gtest/gtest.h>

#include <string>

#include "finder_cases.h"
#include "macpaint_finder.h"
#include "test_bytes.h"

namespace {

bool matchesAny(const Bytes &file) {
    for (uint32_t i = 0; const MpfStartPattern *p = mpfStartPatternAt(i); i++) {
        if (file.size() < size_t{p->offset} + p->length)
            continue;
        bool same = true;
        for (size_t k = 0; k < p->length && same; k++)
            same = (file[p->offset + k] & p->mask[k]) == p->bytes[k];
        if (same)
            return true;
    }
    return false;
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

TEST(StartPatterns, EveryHeaderStartMatchesAndOtherFormatsDoNot) {
    const Bytes picture = packPerLine(madePicture(3));
    struct Case {
        const char *name;
        Bytes file;
        bool matches;
    } cases[] = {
        {"version 0", paintHeader(0) + picture, true},
        {"version 2", paintHeader(2) + picture, true},
        {"version 3", paintHeader(3) + picture, true},
        {"version 0x3f2effba", paintHeader(0x3F2EFFBA) + picture, true},
        {"MacBinary II", macBinaryOf(paintHeader(2) + picture, 2, "PNTG"), true},
        {"MacBinary III of a lost type", macBinaryOf(paintHeader(3) + picture, 3, "????"), true},
        {"a DOS-side stub", dosStub() + paintHeader(0) + picture, true},
        {"128 zero bytes", Bytes(128, 0) + paintHeader(0x3F2EFFBA) + picture, true},
        {"BinHex", text("(This file must be converted with BinHex 4.0)\r\r:"), true},
        {"a PNG", text("\x89PNG\r\n\x1a\n") + randomBytes(600, 1), false},
        {"a GIF", text("GIF89a") + randomBytes(600, 2), false},
        {"text", text(std::string(700, 'x')), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchesAny(c.file), c.matches) << c.name;
    EXPECT_EQ(mpfStartPatternAt(mpfStartPatternCount()), nullptr);
}

} // namespace
