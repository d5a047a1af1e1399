// SPDX-License-Identifier: MIT
// The run rules and the line boundary: one packed line per case, checked for
// the line delivered and for where the following line starts.
#include <gtest/gtest.h>

#include "test_bytes.h"

namespace {

constexpr uint32_t kDataStart = 512;

struct RunCase {
    const char *name;
    Bytes packed;  // the first line's packed bytes; nothing else of the file
    Bytes line;    // the 72 bytes it must unpack to
    uint32_t next; // offset of the next line's first count, from the data start
    bool dataEnd;  // the file ends inside (or right after) these bytes
};

std::ostream &operator<<(std::ostream &out, const RunCase &c) {
    return out << c.name;
}

Bytes pairsOfFF(const Bytes &values) {
    Bytes packed;
    for (uint8_t v : values)
        packed = packed + repeatRaw(0xFF, v);
    return packed;
}

Bytes twice(const Bytes &values) {
    Bytes out;
    for (uint8_t v : values)
        out = out + Bytes{v, v};
    return out;
}

Bytes oneByteLiterals(const Bytes &values) {
    Bytes packed;
    for (uint8_t v : values)
        packed = packed + Bytes{0x00, v};
    return packed;
}

const Bytes kDistinct = rising(200, 3, 5);

std::vector<RunCase> runCases() {
    return {
        // Stored files rely on 0x80 as a repeat: it fetches its value.
        {"Count80RepeatsNotSkipped", repeatRaw(0x80, 0x55), filled(72, 0x55), 2, false},
        {"Count81Repeats", repeatRaw(0x81, 0x3C), filled(72, 0x3C), 2, false},
        {"CountB9Is72Copies", repeatRaw(0xB9, 0x00), filled(72, 0x00), 2, false},
        {"CountBAIs71Copies", repeatRaw(0xBA, 0x11) + literal({0x22}), filled(71, 0x11) + Bytes{0x22}, 4,
         false},
        {"CountFFIsTwoCopies", pairsOfFF(slice(kDistinct, 0, 36)), twice(slice(kDistinct, 0, 36)), 72, false},
        {"Count00IsOneByte144Fetches", oneByteLiterals(slice(kDistinct, 0, 72)), slice(kDistinct, 0, 72), 144,
         false},
        {"Count7FIs128Bytes", literal(slice(kDistinct, 0, 128)), slice(kDistinct, 0, 72), 129, false},
        {"Literal04AtIndex70FetchesFive",
         literal(slice(kDistinct, 0, 70)) + literal(slice(kDistinct, 100, 5)),
         slice(kDistinct, 0, 70) + slice(kDistinct, 100, 2), 71 + 6, false},
        {"RepeatPassingTheEnd", literal(slice(kDistinct, 0, 60)) + repeat(20, 0x9A),
         slice(kDistinct, 0, 60) + filled(12, 0x9A), 61 + 2, false},
        {"Count80AtIndex71", literal(slice(kDistinct, 0, 71)) + repeatRaw(0x80, 0x77),
         slice(kDistinct, 0, 71) + Bytes{0x77}, 72 + 2, false},
        // The data end: missing bytes are 0xFF, and a -1 count repeats 0xFF
        // 258 times. Fetches past the end still move the position on.
        {"NoDataAtAll", {}, filled(72, 0xFF), 2, true},
        {"EndInsideLiteral", Bytes{0x09} + slice(kDistinct, 0, 3), slice(kDistinct, 0, 3) + filled(69, 0xFF),
         // count, 3 bytes; 7 missing literal bytes; then a -1 count and its value
         4 + 7 + 2, true},
        {"EndAfterRepeatCount", literal(slice(kDistinct, 0, 10)) + Bytes{0xFD},
         slice(kDistinct, 0, 10) + filled(62, 0xFF),
         // 0xFD repeats the missing value 4 times, then a -1 count follows
         12 + 1 + 2, true},
        {"EndAtIndex71", literal(slice(kDistinct, 0, 71)), slice(kDistinct, 0, 71) + Bytes{0xFF}, 72 + 2,
         true},
    };
}

class RunRules : public ::testing::TestWithParam<RunCase> {};

// Each case is followed by a plain literal line when the data go on, so that
// the second line shows where the first one really ended.
TEST_P(RunRules, DeliversTheLineAndStartsTheNextBehindIt) {
    const RunCase &c = GetParam();
    const Bytes marker = rising(72, 0xA0, 3);
    RecordingHost host(macPaintFile(c.dataEnd ? c.packed : c.packed + packLineLiterally(marker.data())));
    ASSERT_TRUE(host.setUp());
    host.onBreak = [](RecordingHost &, uint32_t) -> uint16_t { return 1; };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();

    host.read();
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(hex(c.line), hex(host.lines[0]));
    ResumeRecord afterFirst = host.tell();
    EXPECT_EQ(afterFirst.savedPos, kDataStart + c.next);
    EXPECT_EQ(afterFirst.linesLeft, 719);

    host.read();
    ASSERT_EQ(host.lines.size(), 2u);
    // After the end every line is 0xFF and costs exactly a count and a value.
    EXPECT_EQ(hex(c.dataEnd ? filled(72, 0xFF) : marker), hex(host.lines[1]));
    EXPECT_EQ(host.tell().savedPos, kDataStart + c.next + (c.dataEnd ? 2 : 74));
}

INSTANTIATE_TEST_SUITE_P(Lines, RunRules, ::testing::ValuesIn(runCases()),
                         [](const ::testing::TestParamInfo<RunCase> &info) { return info.param.name; });

TEST(RunRules, EmptyDataGive720LinesOfFF) {
    RecordingHost host(macPaintFile({}));
    ASSERT_TRUE(host.setUp());
    std::vector<uint32_t> positions;
    host.onBreak = [&positions](RecordingHost &h, uint32_t) -> uint16_t {
        positions.push_back(h.tell().savedPos);
        return 0;
    };
    ASSERT_EQ(host.open(), STATUS_OK);
    host.section();
    host.read();

    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    for (size_t y = 0; y < host.lines.size(); y++)
        ASSERT_EQ(hex(filled(72, 0xFF)), hex(host.lines[y])) << "line " << y;
    EXPECT_EQ(host.breaksWith(BREAK_LINE), 719u);
    EXPECT_EQ(host.breaksWith(BREAK_END), 1u);
    ASSERT_EQ(positions.size(), size_t{MACPAINT_HEIGHT});
    for (size_t y = 0; y < positions.size(); y++)
        ASSERT_EQ(positions[y], kDataStart + 2 * (y + 1)) << "after line " << y;
    EXPECT_EQ(host.file.reads(), 1u) << "a short block is the last one read";
}

// A -1 count met at index 71 writes 258 bytes, up to lineBuf byte 328; the
// rest of the buffer must stay as the open left it.
TEST(RunRules, NothingWrittenPastLineBufByte328) {
    RecordingHost host(macPaintFile(literal(rising(71))));
    ASSERT_TRUE(host.setUp());
    ASSERT_EQ(host.open(), STATUS_OK);
    host.decodeAll();
    ASSERT_EQ(host.lines.size(), size_t{MACPAINT_HEIGHT});
    const uint8_t *lineBuf = host.proc->state.lineBuf;
    EXPECT_EQ(lineBuf[328], 0xFF);
    EXPECT_EQ(hex(filled(LINEBUF_BYTES - 329, 0)), hex(lineBuf + 329, LINEBUF_BYTES - 329));
}

} // namespace
