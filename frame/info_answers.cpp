// SPDX-License-Identifier: MIT
// The info answers and the special-request entry. Nothing here keeps state.
#include <string.h>

#include "checked.h"
#include "macpaint.h"
#include "narrow_arguments.h"

int32_t VwDoSpecial(void) {
    return 0;
}

namespace {

struct InfoRow {
    uint16_t id;
    uint16_t widthBytes; // exactly this many bytes are written
    uint32_t value;      // little-endian, when `text` is null
    const char *text;    // NUL included in widthBytes
};

static_assert(sizeof __DATE__ == 12 && sizeof __TIME__ == 9, "build stamp widths");

constexpr InfoRow kInfoRows[] = {
    {1, 2, 8, nullptr},
    {2, 2, READING_STATE_BYTES, nullptr},
    {3, 2, 0, nullptr},
    {4, 2, 400, nullptr},
    {5, 2, 440, nullptr},
    {6, 2, 1, nullptr},
    {7, 2, FILEID_MACPAINT, nullptr},
    {8, 12, 0, __DATE__},
    {9, 9, 0, __TIME__},
    {10, 2, 0, nullptr},
    {11, 2, 0, nullptr},
    {12, 4, 0x12345678u, nullptr},
    {13, 4, 0, nullptr},
};

constexpr bool infoAnswersFitTheHostsBuffer() {
    uint16_t widest = 0;
    for (const InfoRow &row : kInfoRows)
        widest = row.widthBytes > widest ? row.widthBytes : widest;
    return widest == MACPAINT_INFO_ANSWER_MAX_BYTES;
}
static_assert(infoAnswersFitTheHostsBuffer(), "the widest answer is the one the header gives the host");

constexpr bool infoRowsByIdInOrder() {
    for (size_t i = 0; i < sizeof kInfoRows / sizeof kInfoRows[0]; i++)
        if (kInfoRows[i].id != i + 1)
            return false;
    return true;
}
static_assert(infoRowsByIdInOrder(), "info rows are looked up by id - 1");

constexpr uint16_t kInfoIdCount = sizeof kInfoRows / sizeof kInfoRows[0];

} // namespace

int32_t VwGetInfo(void *answer, uint16_t hostInfoId) {
    uint16_t infoId = unsignedArgument(hostInfoId);
#if defined(MACPAINT_CHECKED)
    if (checkedGetInfo(answer, infoId) == CheckedGo::Stop)
        return 0;
#endif
    if (infoId < 1 || infoId > kInfoIdCount)
        return 0;
    const InfoRow &row = kInfoRows[infoId - 1];
    // The host promises no alignment; write exactly the answer's width.
    if (row.text)
        memcpy(answer, row.text, row.widthBytes);
    else
        memcpy(answer, &row.value, row.widthBytes);
    return 1;
}
