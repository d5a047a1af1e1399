/* SPDX-License-Identifier: MIT */
/* The routine table the host fills through VwGetRtns. Kept in C: C takes
 * function addresses as constants in a static table, so the table lands in
 * read-only data with no constructor to run at load time. */
#include "checked.h"
#include "macpaint.h"
#include "narrow_arguments.h"

/* One row per slot, the slot its index: a slot given twice is a warning
 * (-Woverride-init, -Winitializer-overrides). */
typedef struct RtnRow {
    uint16_t lowestLevel; /* the slot is written once the host's level reaches this */
    VwRtn routine;        /* null rows clear the slot */
} RtnRow;

/* A slot the host's level does not reach keeps whatever the host put there. */
static const RtnRow kRtnRows[] = {
    [RTN_STREAMOPEN] = {1, (VwRtn)VwStreamOpen},
    [RTN_STREAMSECTION] = {1, (VwRtn)VwStreamSection},
    [RTN_STREAMREAD] = {1, (VwRtn)VwStreamRead},
    [RTN_STREAMTELL] = {1, (VwRtn)VwStreamTell},
    [RTN_STREAMSEEK] = {1, (VwRtn)VwStreamSeek},
    [RTN_GETINFO] = {1, (VwRtn)VwGetInfo},
    [RTN_GETDATA] = {1, (VwRtn)VwGetData},
    [RTN_SETDATA] = {1, (VwRtn)VwSetData},
    [RTN_LOCALUP] = {1, (VwRtn)VwLocalUp},
    [RTN_LOCALDOWN] = {1, (VwRtn)VwLocalDown},
    [RTN_ALLOCPROC] = {1, (VwRtn)VwAllocProc},
    [RTN_FREEPROC] = {1, (VwRtn)VwFreeProc},
    [RTN_SETUSER] = {1, (VwRtn)VwSetUser},
    [RTN_SETSORTN] = {1, (VwRtn)VwSetSoRtn},
    [RTN_STREAMCLOSE] = {1, (VwRtn)VwStreamClose},
    [15] = {1, 0},
    [16] = {1, 0},
    [RTN_DUMMY] = {1, SODummy},
    [RTN_DOSPECIAL] = {19, (VwRtn)VwDoSpecial},
    [19] = {23, 0},
    [20] = {23, 0},
    [21] = {23, 0},
    [22] = {23, 0},
    [23] = {30, 0},
    [24] = {30, 0},
    [25] = {30, 0},
    [26] = {30, 0},
    [27] = {30, 0},
    [28] = {30, 0},
    [29] = {30, 0},
    [30] = {30, 0},
    [31] = {30, 0},
    [32] = {30, 0},
    [33] = {30, 0},
    [34] = {0, 0},
    [35] = {0, 0},
};
MP_STATIC_ASSERT(sizeof kRtnRows / sizeof kRtnRows[0] == RTN_TABLE_SLOTS, "one row per slot");

void VwGetRtns(RtnTable *rtns, uint16_t hostLevel) {
    uint16_t level = unsignedArgument(hostLevel);
#if defined(MACPAINT_CHECKED)
    if (!checkedGetRtns(rtns, level))
        return;
#endif
    for (size_t slot = 0; slot < RTN_TABLE_SLOTS; slot++)
        if (level >= kRtnRows[slot].lowestLevel)
            rtns->slots[slot] = kRtnRows[slot].routine;
}
