// SPDX-License-Identifier: MIT
// The x64 calling convention leaves the bits above a 16-bit argument
// undefined; the module must use only the low 16. Each entry point that takes
// a 16-bit id or level is called through a pointer whose parameter is 64 bits
// wide, with garbage above the value.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host_file.h"
#include "macpaint.h"
#include "packbits.h"

namespace {

constexpr uint64_t kGarbage = 0xDEADBEEF0000ull;

template <typename Wide, typename Narrow> Wide widened(Narrow routine) {
    return reinterpret_cast<Wide>(reinterpret_cast<void (*)(void)>(routine));
}

using WideGetRtns = void (*)(RtnTable *, uint64_t);
using WideGetInfo = int32_t (*)(void *, uint64_t);
using WideSetSoRtn = void (*)(uint64_t, SoRtn, ProcBlock *);
using WideStreamOpen = int16_t (*)(LocalFile *, uint64_t, void *, FilterInfo *, ProcBlock *);

const VwRtn kSentinel = reinterpret_cast<VwRtn>(uintptr_t{0x5E5E5E5E5E5E5E5Eull});

SoRtn marker(int n) {
    return reinterpret_cast<SoRtn>(uintptr_t{0x7A0000} + static_cast<uintptr_t>(n));
}

} // namespace

TEST(WideArguments, RoutineTableLevel) {
    auto getRtns = widened<WideGetRtns>(VwGetRtns);
    RtnTable table;
    for (VwRtn &slot : table.slots)
        slot = kSentinel;
    getRtns(&table, kGarbage | 0);
    EXPECT_EQ(table.slots[0], kSentinel) << "level 0 writes slots 34 and 35 only";
    EXPECT_EQ(table.slots[34], nullptr);
    getRtns(&table, kGarbage | 18);
    EXPECT_EQ(table.slots[17], SODummy);
    EXPECT_EQ(table.slots[18], kSentinel) << "level 18 leaves slot 18";
    getRtns(&table, 0xFFFFFFFF00000000ull | 22);
    EXPECT_EQ(table.slots[19], kSentinel) << "level 22 leaves slot 19";
}

TEST(WideArguments, InfoId) {
    auto getInfo = widened<WideGetInfo>(VwGetInfo);
    uint8_t answer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(getInfo(answer, kGarbage | 5), 1);
    EXPECT_EQ(answer[0], 0xB8); // 440
    EXPECT_EQ(answer[1], 0x01);
    memset(answer, 0xA5, sizeof answer);
    EXPECT_EQ(getInfo(answer, kGarbage | 14), 0);
    EXPECT_EQ(answer[0], 0xA5);
}

TEST(WideArguments, OutputRoutineId) {
    auto setSoRtn = widened<WideSetSoRtn>(VwSetSoRtn);
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    setSoRtn(0x7FFF00000005ull, marker(5), proc);
    EXPECT_EQ(proc->SoRtnTable[9], marker(5));
    setSoRtn(kGarbage | 30, marker(30), proc);
    EXPECT_EQ(proc->SoRtnTable[36], marker(30));
    // Low 16 bits 0x0000 and 0xFFFF (-1): no position, whatever lies above.
    setSoRtn(0x00010000ull, marker(1), proc);
    setSoRtn(0x0000FFFFull | kGarbage, marker(1), proc);
    for (int position = 0; position < SORTN_POSITIONS; position++) {
        if (position != 9 && position != 36) {
            EXPECT_EQ(proc->SoRtnTable[position], nullptr) << "position " << position;
        }
    }
    VwFreeProc(proc);
}

TEST(WideArguments, FileTypeId) {
    auto streamOpen = widened<WideStreamOpen>(VwStreamOpen);
    FakeHostFile file(macPaintFile(Bytes{}));
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    LocalFile *local = nullptr;
    VwLocalUp(&file.host, &local, proc);
    ASSERT_NE(local, nullptr);
    FilterInfo info{};
    EXPECT_EQ(streamOpen(local, kGarbage | (FILEID_MACPAINT + 1), nullptr, &info, proc), STATUS_WRONGTYPE);
    EXPECT_EQ(streamOpen(local, kGarbage | FILEID_MACPAINT, nullptr, &info, proc), STATUS_OK);
    VwStreamClose(local, proc);
    HostFile *back;
    VwLocalDown(local, &back);
    VwFreeProc(proc);
}
