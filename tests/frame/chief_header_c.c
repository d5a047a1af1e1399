/* SPDX-License-Identifier: MIT */
/* A host written in C: the chief header compiles as C11, and its
 * declarations link from C. */
#include "macpaint.h"

#include "chief_header_c.h"

int32_t cHostReadingStateBytes(void) {
    uint8_t answer[2] = {0, 0};
    if (VwGetInfo(answer, 2) != 1)
        return -1;
    return answer[0] | answer[1] << 8;
}

int32_t cHostRoutineTableMatches(void) {
    RtnTable table;
    VwGetRtns(&table, 30);
    return table.slots[RTN_STREAMOPEN] == (VwRtn)VwStreamOpen && table.slots[RTN_DUMMY] == SODummy;
}
