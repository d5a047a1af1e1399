/* SPDX-License-Identifier: MIT */
/* A host of 1.0 that puts include/macpaint on its include path itself and
 * includes the plain names: it still builds, and sees the package's version. */
#include <stdio.h>
#include <string.h>

#include "macpaint.h"
#include "macpaint_routines.h"

int main(int argc, char **argv) {
    MacPaintRoutines rtn;
    if (argc != 2 || strcmp(argv[1], MACPAINT_VERSION_STRING) != 0) {
        fprintf(stderr, "old_include: the header says %s\n", MACPAINT_VERSION_STRING);
        return 1;
    }
    if (macpaintGetRoutines(NULL, &rtn) != 0)
        return 1;
    printf("old_include: version %s\n", MACPAINT_VERSION_STRING);
    return 0;
}
