// SPDX-License-Identifier: MIT
// Registration of the host's output routines: the id-to-position map, the ids
// that own no position, null routines and the reset by VwLocalUp.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "fake_host_file.h"
#include "macpaint.h"

namespace {

using Table = std::array<SoRtn, SORTN_POSITIONS>;

// Never called: the tests only look at where the module stores them.
SoRtn marker(int n) {
    // Gives each n its own fake address, so a table entry tells which id put it there: marker(30)
    // is 0x7A001E.
    return reinterpret_cast<SoRtn>(uintptr_t{0x7A0000} + static_cast<uintptr_t>(n));
}

// Holds one proc block per test and, once localUp has run, one local record. Tests register
// markers through VwSetSoRtn and read proc->SoRtnTable directly to see where they landed.
class OutputRoutines : public testing::Test {
  protected:
    void SetUp() override {
        proc = VwAllocProc();
        ASSERT_NE(proc, nullptr);
    }
    void TearDown() override {
        // local is non-null just while a record is live, so tests may end with or without one. The
        // record goes before the proc block.
        if (local)
            localDown();
        VwFreeProc(proc);
    }

    void localUp() {
        VwLocalUp(&file.host, &local, proc);
        // A failed assertion in a helper leaves the helper, not the test that called it.
        ASSERT_NE(local, nullptr);
    }
    void localDown() {
        HostFile *back;
        VwLocalDown(local, &back);
        // Keeps TearDown from releasing the same record again.
        local = nullptr;
    }

    // Returns a copy, so a later comparison covers the whole table and catches a write to a wrong
    // position.
    Table table() const {
        Table t;
        std::copy(std::begin(proc->SoRtnTable), std::end(proc->SoRtnTable), t.begin());
        return t;
    }

    void expectResetTable() const {
        for (int position = 0; position < SORTN_POSITIONS; position++) {
            // Positions 126 and 127 belong to no id and are null after a reset; the others hold
            // the empty routine.
            SoRtn want = position == 126 || position == 127 ? nullptr : SODummy;
            EXPECT_EQ(proc->SoRtnTable[position], want) << "position " << position;
        }
    }

    FakeHostFile file;
    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
};

// Within a run, ids and positions rise together: {2, 6} and {5, 9} bound one, so id 3 goes to
// position 7.
struct Placement {
    int16_t id;
    int position;
};

// The first and last id of every run of the host's map, and the four that the
// module calls.
// clang-format off
const Placement kPlacements[] = {
    {1, 0},     {138, 1},   {139, 2},   {129, 3},   {131, 4},   {132, 5},
    {2, 6},     {5, 9},     {18, 22},   {26, 30},   {135, 31},  {136, 32},
    {27, 33},   {30, 36},   {113, 37},  {109, 38},  {112, 41},  {31, 42},
    {35, 46},   {104, 47},  {36, 48},   {69, 81},   {122, 82},  {70, 83},
    {75, 88},   {114, 89},  {76, 90},   {103, 117}, {105, 118}, {108, 121},
    {115, 122}, {118, 125}, {121, 128}, {123, 129}, {128, 134}, {130, 135},
    {133, 136}, {134, 137}, {137, 138}, {140, 139}, {143, 140}, {141, 141},
    {142, 142}, {144, 143}, {145, 144},
};
// clang-format on

} // namespace

TEST_F(OutputRoutines, EachIdLandsInItsPositionAndNowhereElse) {
    localUp();
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(testing::Message() << "id " << p.id);
        // Built from the current table, so markers from earlier rounds must survive as well.
        Table want = table();
        want[p.position] = marker(p.id);
        VwSetSoRtn(p.id, marker(p.id), proc);
        EXPECT_EQ(table(), want);
    }
}

TEST_F(OutputRoutines, AllIdsTakeDistinctPositionsOutside126And127) {
    localUp();
    for (int id = SORTN_FIRST_ID; id <= SORTN_LAST_ID; id++)
        VwSetSoRtn(static_cast<int16_t>(id), marker(id), proc);
    std::set<SoRtn> seen;
    for (int position = 0; position < SORTN_POSITIONS; position++)
        if (position != 126 && position != 127)
            seen.insert(proc->SoRtnTable[position]);
    // Ids 1 to 145 without 119 and 120 make 143 markers for the 143 positions left. With that many
    // distinct values and no SODummy among them, no two ids share a position.
    EXPECT_EQ(seen.size(), 143u);
    EXPECT_EQ(seen.count(SODummy), 0u);
    EXPECT_EQ(seen.count(marker(119)), 0u);
    EXPECT_EQ(seen.count(marker(120)), 0u);
    EXPECT_EQ(proc->SoRtnTable[126], nullptr);
    EXPECT_EQ(proc->SoRtnTable[127], nullptr);
}

TEST_F(OutputRoutines, IdsWithoutAPositionChangeNothing) {
    localUp();
    Table before = table();
    for (int16_t id : {0, -1, 146, -32768, 32767, 119, 120}) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        VwSetSoRtn(id, marker(1), proc);
        // A null registration stores SODummy, which a freshly reset table already holds nearly
        // everywhere; a stray one would show at 126 or 127.
        VwSetSoRtn(id, nullptr, proc);
        EXPECT_EQ(table(), before);
    }
}

TEST_F(OutputRoutines, NullRoutineLeavesTheEmptyRoutine) {
    localUp();
    // A marker goes in first; otherwise the SODummy left by VwLocalUp would satisfy the last
    // check.
    VwSetSoRtn(SORTN_BREAK, marker(5), proc);
    ASSERT_EQ(proc->SoRtnTable[9], marker(5));
    VwSetSoRtn(SORTN_BREAK, nullptr, proc);
    EXPECT_EQ(proc->SoRtnTable[9], SODummy);
}

TEST_F(OutputRoutines, LocalUpResetsRoutinesButKeepsUserValues) {
    for (int position = 0; position < SORTN_POSITIONS; position++)
        ASSERT_EQ(proc->SoRtnTable[position], nullptr) << "fresh position " << position;

    // Registered before VwLocalUp, so it must be lost, while the user values set next must be
    // kept.
    VwSetSoRtn(SORTN_SCANLINE, marker(30), proc);
    VwSetUser(0x1234, 0x5678, proc);
    localUp();
    expectResetTable();
    EXPECT_EQ(proc->user1, 0x1234u);
    EXPECT_EQ(proc->user2, 0x5678u);

    // Registrations after one VwLocalUp are gone after the next one too.
    for (int id = SORTN_FIRST_ID; id <= SORTN_LAST_ID; id++)
        VwSetSoRtn(static_cast<int16_t>(id), marker(id), proc);
    // Uses the same proc block for a second record, which shows that the reset is not limited to a
    // fresh block.
    localDown();
    localUp();
    expectResetTable();
}
