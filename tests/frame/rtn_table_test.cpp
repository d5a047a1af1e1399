// SPDX-License-Identifier: MIT
// VwGetRtns at the level thresholds, and VwDoSpecial as the table gives it.
#include <gtest/gtest.h>

#include <cstring>

#include "macpaint.h"

namespace {

// Fills a routine table with this marker, asks VwGetRtns for a given level, and checks each slot
// against a pattern string that says whether it gets its routine, becomes null or keeps the
// marker. The patterns sit on both sides of each step, at levels 1, 19, 23 and 30, so a threshold
// off by one fails. A last test calls VwDoSpecial through the table.
const VwRtn kSentinel = reinterpret_cast<VwRtn>(uintptr_t{0x5E5E5E5E5E5E5E5Eull});

// What each slot holds when the level reaches it.
const VwRtn kRoutineOfSlot[19] = {
    reinterpret_cast<VwRtn>(VwStreamOpen),
    reinterpret_cast<VwRtn>(VwStreamSection),
    reinterpret_cast<VwRtn>(VwStreamRead),
    reinterpret_cast<VwRtn>(VwStreamTell),
    reinterpret_cast<VwRtn>(VwStreamSeek),
    reinterpret_cast<VwRtn>(VwGetInfo),
    reinterpret_cast<VwRtn>(VwGetData),
    reinterpret_cast<VwRtn>(VwSetData),
    reinterpret_cast<VwRtn>(VwLocalUp),
    reinterpret_cast<VwRtn>(VwLocalDown),
    reinterpret_cast<VwRtn>(VwAllocProc),
    reinterpret_cast<VwRtn>(VwFreeProc),
    reinterpret_cast<VwRtn>(VwSetUser),
    reinterpret_cast<VwRtn>(VwSetSoRtn),
    reinterpret_cast<VwRtn>(VwStreamClose),
    nullptr,
    nullptr,
    SODummy,
    reinterpret_cast<VwRtn>(VwDoSpecial),
};

// One character per slot: R the slot's routine, 0 null, . left as it was.
struct LevelCase {
    // The last two slots are nulled even at level 0, while 15 and 16 become null from level 1.
    uint16_t level;
    const char *slots;
};

// clang-format off
const LevelCase kLevels[] = {
    {0,     "..................................00"},
    {1,     "RRRRRRRRRRRRRRR00R................00"},
    {18,    "RRRRRRRRRRRRRRR00R................00"},
    {19,    "RRRRRRRRRRRRRRR00RR...............00"},
    {22,    "RRRRRRRRRRRRRRR00RR...............00"},
    {23,    "RRRRRRRRRRRRRRR00RR0000...........00"},
    {29,    "RRRRRRRRRRRRRRR00RR0000...........00"},
    {30,    "RRRRRRRRRRRRRRR00RR00000000000000000"},
    {65535, "RRRRRRRRRRRRRRR00RR00000000000000000"},
};
// clang-format on

} // namespace

TEST(RtnTable, EachLevelWritesExactlyItsSlots) {
    for (const LevelCase &c : kLevels) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        // Each pattern needs one character per slot, or the loop below would read past its end.
        ASSERT_EQ(strlen(c.slots), size_t{RTN_TABLE_SLOTS});
        RtnTable table;
        // The marker is neither null nor a routine, so an untouched slot can be told from a nulled
        // one.
        for (VwRtn &slot : table.slots)
            slot = kSentinel;
        VwGetRtns(&table, c.level);
        for (int slot = 0; slot < RTN_TABLE_SLOTS; slot++) {
            SCOPED_TRACE(testing::Message() << "slot " << slot);
            switch (c.slots[slot]) {
            case 'R':
                EXPECT_EQ(table.slots[slot], kRoutineOfSlot[slot]);
                break;
            case '0':
                EXPECT_EQ(table.slots[slot], nullptr);
                break;
            default:
                EXPECT_EQ(table.slots[slot], kSentinel);
            }
        }
    }
}

TEST(RtnTable, SpecialRequestAnswersZero) {
    RtnTable table;
    // The patterns show 19 as the first level that fills this slot; at 18 it would stay
    // uninitialised here, and the call below would jump to garbage.
    VwGetRtns(&table, 19);
    // Slots have the general type VwRtn, so the pointer is cast to a signature with a result
    // before it is called.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(void)>(table.slots[RTN_DOSPECIAL])(), 0);
}
