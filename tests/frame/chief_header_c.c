/* A host written in C: the chief header compiles as C11, and its
 * declarations link from C. */
#include "macpaint.h"

#include <string.h>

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

int32_t cHostInfoAnswersInBoundedBuffer(void) {
    int32_t answered = 0;
    for (uint16_t id = 1; id <= 13; id++) {
        uint8_t buffer[MACPAINT_INFO_ANSWER_MAX_BYTES + 4];
        memset(buffer, 0xA5, sizeof buffer);
        answered += VwGetInfo(buffer, id);
        for (size_t i = MACPAINT_INFO_ANSWER_MAX_BYTES; i < sizeof buffer; i++)
            if (buffer[i] != 0xA5)
                return -1;
    }
    return answered;
}
