/* SPDX-License-Identifier: MIT */
/* A host of the Microsoft ABI that links the module and the finder through
 * their .lib import libraries alone, as link.exe would: no C runtime, its
 * own entry point, its verdict in the exit code (0: both libraries answer). */
#include <macpaint/macpaint.h>
#include <macpaint/macpaint_finder.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static const uint8_t kNotAPicture[600]; /* zeros: examined, and refused or found */

void __stdcall start(void) {
    uint8_t answer[2] = {0, 0};
    unsigned int code = 0;
    MpfFound *found;
    if (VwGetInfo(answer, 7) != 1 || (answer[0] | answer[1] << 8) != FILEID_MACPAINT)
        code |= 1;
    found = mpfFind(kNotAPicture, sizeof kNotAPicture, 0);
    if (!found || !mpfRecordOf(found))
        code |= 2;
    mpfRelease(found);
    ExitProcess(code);
}
