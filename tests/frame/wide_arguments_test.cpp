// SPDX-License-Identifier: MIT
// The x64 calling conventions leave the bits above a 16-bit argument
// undefined, and a host built by another compiler may leave junk there; the
// module must use only the low 16. Each entry point that takes a 16-bit id,
// level or type is called through a pointer whose parameter is 64 bits wide,
// with junk above the value, and must do exactly what a clean call does. On
// Linux, clang as the module's compiler compares the whole 32-bit register
// unless the module reads such arguments anew (frame/narrow_arguments.h);
// gcc builds the shipped module either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host_file.h"
#include "macpaint.h"
#include "packbits.h"

namespace {

// What lies above the 16 bits: the audit's pattern, junk only in bits 16 to
// 31 (the bits a callee that counts on a widened argument compares), all ones,
// bit 16 alone and bit 32 alone.
constexpr uint64_t kJunk[] = {0xDEADBEEF0000ull, 0xFFFF0000ull, 0xFFFFFFFFFFFF0000ull, 0x10000ull,
                              0x100000000ull};

template <typename Wide, typename Narrow> Wide widened(Narrow routine) {
    return reinterpret_cast<Wide>(reinterpret_cast<void (*)(void)>(routine));
}

using WideGetRtns = void (*)(RtnTable *, uint64_t);
using WideGetInfo = int32_t (*)(void *, uint64_t);
using WideSetSoRtn = void (*)(uint64_t, SoRtn, ProcBlock *);
using WideStreamOpen = int16_t (*)(LocalFile *, uint64_t, void *, FilterInfo *, ProcBlock *);

std::string junkName(uint64_t junk, unsigned value) {
    char text[48];
    snprintf(text, sizeof text, "0x%llx | %u", static_cast<unsigned long long>(junk), value);
    return text;
}

const VwRtn kSentinel = reinterpret_cast<VwRtn>(uintptr_t{0x5E5E5E5E5E5E5E5Eull});

SoRtn marker(int n) {
    return reinterpret_cast<SoRtn>(uintptr_t{0x7A0000} + static_cast<uintptr_t>(n));
}

} // namespace

// Every threshold, each side of it, and the highest level.
TEST(WideArguments, RoutineTableLevel) {
    auto getRtns = widened<WideGetRtns>(VwGetRtns);
    for (unsigned level : {0u, 1u, 18u, 19u, 22u, 23u, 29u, 30u, 0xFFFFu}) {
        RtnTable clean, wide;
        for (int slot = 0; slot < RTN_TABLE_SLOTS; slot++)
            clean.slots[slot] = kSentinel;
        VwGetRtns(&clean, static_cast<uint16_t>(level));
        for (uint64_t junk : kJunk) {
            SCOPED_TRACE(junkName(junk, level));
            for (int slot = 0; slot < RTN_TABLE_SLOTS; slot++)
                wide.slots[slot] = kSentinel;
            getRtns(&wide, junk | level);
            for (int slot = 0; slot < RTN_TABLE_SLOTS; slot++)
                EXPECT_EQ(wide.slots[slot], clean.slots[slot]) << "slot " << slot;
        }
    }
}

// Every answered id, the ids on either side, and the highest.
TEST(WideArguments, InfoId) {
    auto getInfo = widened<WideGetInfo>(VwGetInfo);
    std::vector<unsigned> ids;
    for (unsigned id = 0; id <= 15; id++)
        ids.push_back(id);
    ids.push_back(0xFFFF);
    for (unsigned id : ids) {
        uint8_t clean[16], wide[16];
        memset(clean, 0xA5, sizeof clean);
        int32_t want = VwGetInfo(clean, static_cast<uint16_t>(id));
        for (uint64_t junk : kJunk) {
            SCOPED_TRACE(junkName(junk, id));
            memset(wide, 0xA5, sizeof wide);
            EXPECT_EQ(getInfo(wide, junk | id), want);
            EXPECT_EQ(0, memcmp(wide, clean, sizeof wide)) << "the answer differs";
        }
    }
}

// Ids of the four called routines, the ends of the map, its gap, the ids
// around it and both signs' extremes; -1 is 0xFFFF in the low 16 bits.
TEST(WideArguments, OutputRoutineId) {
    auto setSoRtn = widened<WideSetSoRtn>(VwSetSoRtn);
    for (int id : {-32768, -1, 0, 1, 5, 18, 26, 30, 118, 119, 120, 121, 145, 146, 32767}) {
        ProcBlock *clean = VwAllocProc();
        ASSERT_NE(clean, nullptr);
        VwSetSoRtn(static_cast<int16_t>(id), marker(id), clean);
        for (uint64_t junk : kJunk) {
            SCOPED_TRACE(junkName(junk, static_cast<uint16_t>(id)));
            ProcBlock *wide = VwAllocProc();
            ASSERT_NE(wide, nullptr);
            setSoRtn(junk | static_cast<uint16_t>(id), marker(id), wide);
            for (int position = 0; position < SORTN_POSITIONS; position++)
                EXPECT_EQ(wide->SoRtnTable[position], clean->SoRtnTable[position]) << "position " << position;
            VwFreeProc(wide);
        }
        VwFreeProc(clean);
    }
}

namespace {

// What one VwStreamOpen leaves for the host to see.
struct OpenOutcome {
    int16_t status;
    FilterInfo info;
    ResumeRecord record; // VwStreamTell, then VwGetData
};

template <typename Open> OpenOutcome openOnce(Open open) {
    FakeHostFile file(macPaintFile(repeat(72, 0x3C)));
    ProcBlock *proc = VwAllocProc();
    LocalFile *local = nullptr;
    VwLocalUp(&file.host, &local, proc);
    OpenOutcome out{};
    memset(&out.info, 0x77, sizeof out.info);
    out.status = open(local, &out.info, proc);
    VwStreamTell(local, proc);
    VwGetData(&out.record, proc);
    VwStreamClose(local, proc);
    HostFile *back = nullptr;
    VwLocalDown(local, &back);
    VwFreeProc(proc);
    return out;
}

} // namespace

// The one type accepted, its neighbours, and types that junk or a wider
// reading would turn into it (1518 + 65536 and 1518 with bit 15).
TEST(WideArguments, FileTypeId) {
    auto streamOpen = widened<WideStreamOpen>(VwStreamOpen);
    for (unsigned type : {unsigned{FILEID_MACPAINT}, FILEID_MACPAINT - 1u, FILEID_MACPAINT + 1u, 0u,
                          FILEID_MACPAINT | 0x8000u, 0xFFFFu}) {
        OpenOutcome want = openOnce([type](LocalFile *local, FilterInfo *info, ProcBlock *proc) {
            return VwStreamOpen(local, static_cast<uint16_t>(type), nullptr, info, proc);
        });
        EXPECT_EQ(want.status, type == FILEID_MACPAINT ? STATUS_OK : STATUS_WRONGTYPE);
        for (uint64_t junk : kJunk) {
            SCOPED_TRACE(junkName(junk, type));
            OpenOutcome have = openOnce([&](LocalFile *local, FilterInfo *info, ProcBlock *proc) {
                return streamOpen(local, junk | type, nullptr, info, proc);
            });
            EXPECT_EQ(have.status, want.status);
            EXPECT_EQ(0, memcmp(&have.info, &want.info, sizeof have.info)) << "the filter info differs";
            EXPECT_EQ(have.record.savedPos, want.record.savedPos);
            EXPECT_EQ(have.record.linesLeft, want.record.linesLeft);
        }
    }
}
