// SPDX-License-Identifier: MIT
// Registration of the host's output routines by id.
#include "output_routines.h"

#include <array>

#include "checked.h"
#include "narrow_arguments.h"

namespace {

// The host's id-to-position map, in position order: positions and ids rise
// together within a row. Ids 119 and 120 own no position; positions 126 and
// 127 belong to no id and keep the zero the block was made with.
struct MapRow {
    int position;
    int id;
    int count;
};

constexpr MapRow kMapRows[] = {
    {0, 1, 1},     {1, 138, 2},   {3, 129, 1},   {4, 131, 2},   {6, 2, 25},    {31, 135, 2},  {33, 27, 4},
    {37, 113, 1},  {38, 109, 4},  {42, 31, 5},   {47, 104, 1},  {48, 36, 34},  {82, 122, 1},  {83, 70, 6},
    {89, 114, 1},  {90, 76, 28},  {118, 105, 4}, {122, 115, 4}, {128, 121, 1}, {129, 123, 6}, {135, 130, 1},
    {136, 133, 2}, {138, 137, 1}, {139, 140, 1}, {140, 143, 1}, {141, 141, 2}, {143, 144, 2},
};

using PositionById = std::array<int16_t, SORTN_LAST_ID + 1>;

constexpr PositionById expandMap() {
    PositionById positions{};
    for (auto &p : positions)
        p = -1;
    for (const MapRow &row : kMapRows)
        for (int i = 0; i < row.count; i++)
            positions[row.id + i] = static_cast<int16_t>(row.position + i);
    return positions;
}

constexpr PositionById kPositionById = expandMap();

using PositionHasId = std::array<bool, SORTN_POSITIONS>;

constexpr PositionHasId expandMappedPositions() {
    PositionHasId mapped{};
    for (const MapRow &row : kMapRows)
        for (int i = 0; i < row.count; i++)
            mapped[row.position + i] = true;
    return mapped;
}

constexpr PositionHasId kPositionHasId = expandMappedPositions();

constexpr bool mapIsOneToOne() {
    bool taken[SORTN_POSITIONS] = {};
    int mapped = 0;
    int nextPosition = 0;
    for (const MapRow &row : kMapRows) {
        if (row.position < nextPosition)
            return false; // rows overlap or are out of position order
        nextPosition = row.position + row.count;
    }
    for (int id = SORTN_FIRST_ID; id <= SORTN_LAST_ID; id++) {
        int p = kPositionById[id];
        if (p < 0)
            continue;
        if (p >= SORTN_POSITIONS || taken[p])
            return false;
        taken[p] = true;
        mapped++;
    }
    return mapped == 143 && nextPosition == SORTN_POSITIONS;
}

constexpr bool onlyPositions126And127Unmapped() {
    for (int p = 0; p < SORTN_POSITIONS; p++)
        if (kPositionHasId[p] == (p == 126 || p == 127))
            return false;
    return true;
}

static_assert(mapIsOneToOne(), "143 ids on distinct positions");
static_assert(onlyPositions126And127Unmapped(), "positions without an id");
static_assert(kPositionById[0] == -1 && kPositionById[119] == -1 && kPositionById[120] == -1,
              "ids without a position");
static_assert(kPositionById[SORTN_BREAK] == SOPOS_BREAK, "break position");
static_assert(kPositionById[SORTN_SECTIONKIND] == SOPOS_SECTIONKIND, "section kind position");
static_assert(kPositionById[SORTN_IMAGEHEADER] == SOPOS_IMAGEHEADER, "image header position");
static_assert(kPositionById[SORTN_SCANLINE] == SOPOS_SCANLINE, "scan line position");

} // namespace

int soPositionOfId(int id) {
    if (id < SORTN_FIRST_ID || id > SORTN_LAST_ID)
        return -1;
    return kPositionById[id];
}

void resetSoRtnTable(ProcBlock *proc) {
    for (int position = 0; position < SORTN_POSITIONS; position++)
        if (kPositionHasId[position])
            proc->SoRtnTable[position] = SODummy;
}

void VwSetSoRtn(int16_t hostId, SoRtn rtn, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedProc("VwSetSoRtn", proc, CheckedInside::Allowed) == CheckedGo::Stop)
        return;
#endif
    int position = soPositionOfId(signedArgument(hostId));
    if (position < 0)
        return;
    proc->SoRtnTable[position] = rtn ? rtn : SODummy;
}
