// SPDX-License-Identifier: MIT
// The one examination over made cases: each kind of prefix and each kind of
// damage, as a table, and what is refused. A picture that comes out must be
// the one its maker packed, or be called damaged.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "finder_cases.h"
#include "macpaint_finder.h"
#include "test_bytes.h"

namespace {

using Examination = std::unique_ptr<MpfExamination, decltype(&mpfEndExamination)>;

Examination examine(const Bytes &bytes, uint32_t flags = 0) {
    return Examination(mpfExamine(bytes.data(), bytes.size(), flags), mpfEndExamination);
}

Bytes decodePicture(const MpfExamination *e) {
    HostFile *file = mpfOpenHostFile(mpfPictureOf(e), MPF_PRESENT_AS_FOUND);
    Bytes raster = decodeOver(file);
    mpfCloseHostFile(file);
    return raster;
}

// A picture whose packing holds CR and LF bytes alone (and CR LF pairs, as
// many as asked), so that every line-end conversion changes it.
Bytes pictureWithLineEnds(size_t leastPairs = 0) {
    for (uint32_t seed = 1;; seed++) {
        Bytes file = paintHeader(2) + packPerLine(madePicture(seed));
        size_t cr = 0, lf = 0, pairs = 0;
        for (size_t i = 512; i < file.size(); i++) {
            cr += file[i] == 0x0D;
            lf += file[i] == 0x0A;
            pairs += file[i] == 0x0D && i + 1 < file.size() && file[i + 1] == 0x0A;
        }
        if (cr >= 8 + pairs && lf >= 8 + pairs && (leastPairs == 0 ? pairs == 0 : pairs >= leastPairs))
            return file;
    }
}

Bytes replaced(const Bytes &in, const Bytes &from, const Bytes &to) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        if (i + from.size() <= in.size() && std::equal(from.begin(), from.end(), in.begin() + i)) {
            out.insert(out.end(), to.begin(), to.end());
            i += from.size();
        } else {
            out.push_back(in[i++]);
        }
    }
    return out;
}

Bytes text(size_t count) {
    std::string line = "Downloaded from the picture archive. Mail gateway: 7-bit clean.\r\n";
    Bytes out;
    while (out.size() < count)
        out.push_back(static_cast<uint8_t>(line[out.size() % line.size()]));
    return out;
}

struct Case {
    const char *name;
    std::function<Bytes(const Bytes &)> make;
    uint32_t quality;  // MPF_QUALITY_*
    uint32_t damage;   // the bits that must be named
    uint32_t repaired; // the bits that must be undone
    uint64_t prefix;
};

const Bytes kBare = pictureWithLineEnds();

// clang-format off
const Case kCases[] = {
    {"256 zero bytes", [](const Bytes &f) { return Bytes(256, 0) + f; }, MPF_QUALITY_WHOLE, 0, 0, 256},
    {"1024 zero bytes", [](const Bytes &f) { return Bytes(1024, 0) + f; }, MPF_QUALITY_WHOLE, 0, 0, 1024},
    {"200 bytes of text", [](const Bytes &f) { return text(200) + f; }, MPF_QUALITY_WHOLE, 0, 0, 200},
    {"1024 bytes of text", [](const Bytes &f) { return text(1024) + f; }, MPF_QUALITY_WHOLE, 0, 0, 1024},
    {"a DOS-side header", [](const Bytes &f) { return dosStub() + Bytes(300, 0) + f; }, MPF_QUALITY_WHOLE, 0, 0, 428},
    {"text, then MacBinary", [](const Bytes &f) { return text(200) + macBinaryOf(f, 2, "PNTG"); }, MPF_QUALITY_WHOLE, 0, 0, 200},
    {"zeros, then MacBinary", [](const Bytes &f) { return Bytes(256, 0) + macBinaryOf(f, 3, "PNTG"); }, MPF_QUALITY_WHOLE, 0, 0, 256},
    {"CR to CR LF", [](const Bytes &f) { return replaced(f, {0x0D}, {0x0D, 0x0A}); }, MPF_QUALITY_WHOLE, MPF_DAMAGE_CR_TO_CRLF, MPF_DAMAGE_CR_TO_CRLF, 0},
    {"LF to CR LF", [](const Bytes &f) { return replaced(f, {0x0A}, {0x0D, 0x0A}); }, MPF_QUALITY_WHOLE, MPF_DAMAGE_LF_TO_CRLF, MPF_DAMAGE_LF_TO_CRLF, 0},
    {"LF to CR", [](const Bytes &f) { return replaced(f, {0x0A}, {0x0D}); }, MPF_QUALITY_DAMAGED, MPF_DAMAGE_LF_TO_CR, 0, 0},
    {"CR to LF", [](const Bytes &f) { return replaced(f, {0x0D}, {0x0A}); }, MPF_QUALITY_DAMAGED, MPF_DAMAGE_CR_TO_LF, 0, 0},
    {"7-bit channel", [](const Bytes &f) { Bytes o = f; for (uint8_t &b : o) b &= 0x7F; return o; }, MPF_QUALITY_DAMAGED, MPF_DAMAGE_SEVEN_BIT, 0, 0},
    {"cut at 60%", [](const Bytes &f) { return Bytes(f.begin(), f.begin() + static_cast<long>(f.size() * 6 / 10)); }, MPF_QUALITY_DAMAGED, MPF_DAMAGE_CUT, 0, 0},
    {"data appended", [](const Bytes &f) { return f + randomBytes(3000, 9); }, MPF_QUALITY_WHOLE, MPF_DAMAGE_APPENDED, 0, 0},
};
// clang-format on

TEST(Examine, EachPrefixAndDamageIsFoundNamedAndNeverClaimedRepairedWithoutProof) {
    const Bytes truth = decodeBytes(kBare);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make(kBare);
        ASSERT_NE(file, kBare);
        Examination e = examine(file);
        const MpfAnswer &a = *mpfAnswerOf(e.get());
        ASSERT_EQ(a.answer, MPF_ANSWER_PICTURE) << mpfDescribe(e.get());
        EXPECT_EQ(a.quality, c.quality) << mpfDescribe(e.get());
        EXPECT_EQ(a.damage & c.damage, c.damage) << mpfDescribe(e.get());
        EXPECT_EQ(a.repaired, c.repaired) << mpfDescribe(e.get());
        EXPECT_EQ(a.prefixBytes, c.prefix);
        if (a.quality == MPF_QUALITY_WHOLE) {
            EXPECT_EQ(decodePicture(e.get()), truth) << "a whole picture must be the one packed";
        }
        // As stored stays one mode away: the module's own reading.
        uint64_t count = 0;
        const uint8_t *stored = mpfPresentedBytes(mpfPictureOf(e.get()), MPF_PRESENT_AS_STORED, &count);
        EXPECT_EQ(Bytes(stored, stored + count),
                  Bytes(file.begin(), file.begin() + static_cast<long>(count)));
        // Behind a prefix while the bytes arrive: found on the lines so far.
        if (c.prefix != 0) {
            Bytes half(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
            Examination arriving = examine(half, MPF_FIND_PARTIAL);
            EXPECT_EQ(mpfAnswerOf(arriving.get())->answer, MPF_ANSWER_PICTURE) << mpfDescribe(arriving.get());
            EXPECT_EQ(mpfAnswerOf(arriving.get())->prefixBytes, c.prefix);
        }
        std::string said = mpfDescribe(e.get());
        EXPECT_EQ(said.find("--"), std::string::npos) << said;
        for (uint32_t bit = 1; bit <= MPF_DAMAGE_NO_START; bit <<= 1)
            if (c.damage & bit) {
                EXPECT_NE(said.find(mpfDamageText(bit)), std::string::npos) << said;
            }
    }
}

// CR LF to LF loses which LFs were pairs: undone only when one reading fits,
// and otherwise named.
TEST(Examine, CrLfToLfIsUndoneOnlyWhenOneReadingFits) {
    Bytes withPairs = pictureWithLineEnds(2);
    Bytes damaged = replaced(withPairs, {0x0D, 0x0A}, {0x0A});
    Examination e = examine(damaged);
    const MpfAnswer &a = *mpfAnswerOf(e.get());
    ASSERT_EQ(a.answer, MPF_ANSWER_PICTURE) << mpfDescribe(e.get());
    EXPECT_NE(a.damage & MPF_DAMAGE_CRLF_TO_LF, 0u) << mpfDescribe(e.get());
    if (a.repaired & MPF_DAMAGE_CRLF_TO_LF) {
        EXPECT_EQ(a.quality, MPF_QUALITY_WHOLE);
        EXPECT_EQ(decodePicture(e.get()), decodeBytes(withPairs));
    } else {
        EXPECT_EQ(a.quality, MPF_QUALITY_DAMAGED);
    }
}

TEST(Examine, WhatNoReadingMakesAPictureIsRefusedAndNamedRightly) {
    struct Refusal {
        const char *name;
        Bytes bytes;
        uint32_t why;
        const char *said;
    };
    Bytes png = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + Bytes(120000, 0);
    const Refusal refusals[] = {
        {"no bytes", {}, MPF_WHY_NO_DATA, "no picture"},
        {"a header alone", paintHeader(), MPF_WHY_NO_DATA, "no picture"},
        {"ten random bytes", randomBytes(10, 7), MPF_WHY_NO_DATA, "no picture"},
        {"600 random bytes", randomBytes(600, 1), MPF_WHY_NOT_MACPAINT, "not a MacPaint picture"},
        {"3000 random bytes", randomBytes(3000, 2), MPF_WHY_NOT_MACPAINT, "not a MacPaint picture"},
        {"64 KiB of noise", randomBytes(65536, 3), MPF_WHY_NOT_MACPAINT, "not a MacPaint picture"},
        {"random bytes with the top bit set",
         [] {
             Bytes b = randomBytes(3000, 4);
             for (uint8_t &c : b)
                 c |= 0x80;
             return b;
         }(),
         MPF_WHY_NOT_MACPAINT, "not a MacPaint picture"},
        {"a PNG in a MacBinary PICT", macBinaryOf(png, 2, "PICT"), MPF_WHY_OTHER_TYPE, "PNG"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        Examination e = examine(r.bytes);
        const MpfAnswer &a = *mpfAnswerOf(e.get());
        EXPECT_EQ(a.answer, MPF_ANSWER_NONE) << mpfDescribe(e.get());
        EXPECT_EQ(a.why, r.why) << mpfDescribe(e.get());
        std::string said = mpfDescribe(e.get());
        EXPECT_NE(said.find(r.said), std::string::npos) << said;
        EXPECT_EQ(said.find("text"), std::string::npos) << said;
        // While arriving, noise is refused as soon as it shows.
        if (r.why == MPF_WHY_NOT_MACPAINT) {
            EXPECT_EQ(mpfAnswerOf(examine(r.bytes, MPF_FIND_PARTIAL).get())->answer, MPF_ANSWER_NONE);
        }
    }
}

} // namespace
