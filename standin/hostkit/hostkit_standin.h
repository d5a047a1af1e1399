/* SPDX-License-Identifier: MIT */
/* STAND-IN for the host's own hostkit library, for building and testing the
 * module without the host. A real host ships its own hostkit; never ship this
 * one inside a host. Besides Win32VGetUseNewSBOHandler it has a control call
 * through which a test or a sample host sets the answer. */
#ifndef HOSTKIT_STANDIN_H
#define HOSTKIT_STANDIN_H

#include <stdint.h>

#include "host_libraries.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What Win32VGetUseNewSBOHandler answers from now on; 0 until set. */
HOSTKIT_API void hostkitStandinSetUseNewSBOHandler(int32_t answer);

/* Number of Win32VGetUseNewSBOHandler calls so far. */
HOSTKIT_API uint64_t hostkitStandinQueryCount(void);

#ifdef __cplusplus
}
#endif

#endif
