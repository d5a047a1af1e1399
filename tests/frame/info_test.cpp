// SPDX-License-Identifier: MIT
// VwGetInfo: the thirteen answers, their exact widths, and the ids it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "macpaint.h"

namespace {

// Asks VwGetInfo for its answers in buffers prefilled with a known byte, so the tests see both
// what was written and how far the writing went. Answers with a fixed value are compared byte for
// byte with a table, while the build date and time are checked by shape and range. A sweep over
// the whole 16-bit id range then ties the widest answer to the header's bound, and refused ids
// must leave the buffer as it was.
constexpr uint8_t kUntouched = 0xA5;
constexpr size_t kBufferBytes = 32;

struct Answer {
    uint16_t id;
    std::vector<uint8_t> bytes; // little-endian, exactly the width written
};

// Ids 8 and 9 are left out because their text changes with the build; they have tests of their
// own. Bytes are low first, so {0xB8, 0x01} means 0x01B8, or 440.
const Answer kFixedAnswers[] = {
    {1, {0x08, 0x00}},
    {2, {0x70, 0x04}},
    {3, {0x00, 0x00}},
    {4, {0x90, 0x01}},
    {5, {0xB8, 0x01}},
    {6, {0x01, 0x00}},
    {7, {0xEE, 0x05}},
    {10, {0x00, 0x00}},
    {11, {0x00, 0x00}},
    {12, {0x78, 0x56, 0x34, 0x12}},
    {13, {0x00, 0x00, 0x00, 0x00}},
};

struct Asked {
    int32_t result;
    std::vector<uint8_t> buffer;
};

Asked ask(uint16_t id) {
    Asked a{0, std::vector<uint8_t>(kBufferBytes, kUntouched)};
    a.result = VwGetInfo(a.buffer.data(), id);
    return a;
}

// A stray write of 0xA5 itself would go unnoticed here; the sweep with two fills covers that case.
void expectUntouchedFrom(const std::vector<uint8_t> &buffer, size_t from) {
    for (size_t i = from; i < buffer.size(); i++)
        EXPECT_EQ(buffer[i], kUntouched) << "byte " << i << " was written";
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Expects two digits and does not check them, so callers must do that first.
int twoDigits(const char *p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

} // namespace

TEST(Info, FixedAnswersHaveTheirValueAndWidthOnly) {
    for (const Answer &want : kFixedAnswers) {
        SCOPED_TRACE(testing::Message() << "id " << want.id);
        Asked have = ask(want.id);
        EXPECT_EQ(have.result, 1);
        EXPECT_EQ(std::vector<uint8_t>(have.buffer.begin(), have.buffer.begin() + want.bytes.size()),
                  want.bytes);
        expectUntouchedFrom(have.buffer, want.bytes.size());
    }
}

TEST(Info, BuildDateIsElevenCharactersAndNul) {
    Asked have = ask(8);
    EXPECT_EQ(have.result, 1);
    const char *date = reinterpret_cast<const char *>(have.buffer.data());
    EXPECT_EQ(date[11], '\0');
    expectUntouchedFrom(have.buffer, 12);
    std::string text(date, 11);
    SCOPED_TRACE("date \"" + text + "\"");
    static const char *const kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    // Each name takes four characters with its space, so a real month is found at a multiple of 4:
    // "Feb " at 4. A fragment such as "an F" is found at 1 and fails.
    size_t month = std::string(kMonths).find(text.substr(0, 4));
    EXPECT_TRUE(month != std::string::npos && month % 4 == 0) << "month";
    EXPECT_EQ(text[3], ' ');
    EXPECT_TRUE(text[4] == ' ' || isDigit(text[4]));
    EXPECT_TRUE(isDigit(text[5]));
    // A one-digit day is padded with a space, so " 7" gives 0 * 10 + 7 = 7.
    int day = (text[4] == ' ' ? 0 : text[4] - '0') * 10 + (text[5] - '0');
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_EQ(text[6], ' ');
    for (int i = 7; i < 11; i++)
        EXPECT_TRUE(isDigit(text[i])) << "year character " << i;
}

TEST(Info, BuildTimeIsEightCharactersAndNul) {
    Asked have = ask(9);
    EXPECT_EQ(have.result, 1);
    const char *time = reinterpret_cast<const char *>(have.buffer.data());
    EXPECT_EQ(time[8], '\0');
    expectUntouchedFrom(have.buffer, 9);
    std::string text(time, 8);
    SCOPED_TRACE("time \"" + text + "\"");
    // Stops the test at a non-digit, since twoDigits below would turn it into a meaningless
    // number.
    for (int i : {0, 1, 3, 4, 6, 7})
        ASSERT_TRUE(isDigit(text[i])) << "character " << i;
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[5], ':');
    EXPECT_LT(twoDigits(time), 24);
    EXPECT_LT(twoDigits(time + 3), 60);
    EXPECT_LT(twoDigits(time + 6), 60);
}

// A host that sizes its buffer by the header's bound: every id's answer fits
// in it, and the widest fills it. Two fills show every byte written.
TEST(Info, EveryAnswerFitsTheHeadersBound) {
    size_t widest = 0;
    // The counter is wider than the id: a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t id = 0; id <= 0xFFFF; id++) {
        size_t written = 0;
        // The fills are 0xA5 and 0x5A. A written byte can equal at most one of them, so it shows
        // up in the other pass.
        for (uint8_t fill : {kUntouched, static_cast<uint8_t>(~kUntouched)}) {
            std::vector<uint8_t> buffer(kBufferBytes, fill);
            int32_t result = VwGetInfo(buffer.data(), static_cast<uint16_t>(id));
            ASSERT_EQ(result, id >= 1 && id <= 13 ? 1 : 0) << "id " << id;
            // Keeps one past the highest changed byte over both passes; an unchanged gap below it
            // still counts towards the width.
            for (size_t i = 0; i < buffer.size(); i++)
                if (buffer[i] != fill)
                    written = i + 1 > written ? i + 1 : written;
        }
        ASSERT_LE(written, size_t{MACPAINT_INFO_ANSWER_MAX_BYTES}) << "id " << id;
        widest = written > widest ? written : widest;
    }
    // Equality keeps the bound tight: the date's 11 characters and its NUL fill 12 bytes.
    EXPECT_EQ(widest, size_t{MACPAINT_INFO_ANSWER_MAX_BYTES});
}

TEST(Info, IdsOutsideOneToThirteenAreRefusedUnwritten) {
    for (uint16_t id : {0, 14, 65535}) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        Asked have = ask(id);
        EXPECT_EQ(have.result, 0);
        expectUntouchedFrom(have.buffer, 0);
    }
}
