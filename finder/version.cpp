// SPDX-License-Identifier: MIT
// The finder's version as built: the header's macros, which the configure
// holds to the project's one version, compiled into the library.
#include "macpaint_finder.h"

const char *mpfVersion(void) {
    return MPF_VERSION_STRING;
}

uint32_t mpfVersionNumber(void) {
    return MPF_VERSION_NUMBER;
}
