/*
 * Allocates a proc block, checks that it is not null and frees it.
 */
#include <gtest/gtest.h>

#include "macpaint.h"

TEST(Smoke, AllocAndFree) {
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    VwFreeProc(proc);
}
