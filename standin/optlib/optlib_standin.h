/* SPDX-License-Identifier: MIT */
/* STAND-IN for the host's own optlib library, for building and testing the
 * module without the host. A real host ships its own optlib; never ship this
 * one inside a host. Besides UTGetGlobalOption it has a small control API
 * through which a test or a sample host says what the query answers. */
#ifndef OPTLIB_STANDIN_H
#define OPTLIB_STANDIN_H

#include <stdint.h>

#include "host_libraries.h"

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the option answers 0 with these bytes (at most 16). */
OPTLIB_API void optlibStandinSetOption(uint32_t option, const void *value, uint32_t valueBytes);

/* From now on a query of the option fails with `result` (non-zero). */
OPTLIB_API void optlibStandinFailOption(uint32_t option, int32_t result);

/* Forgets every option: each query fails until an option is set again. */
OPTLIB_API void optlibStandinClear(void);

/* Number of UTGetGlobalOption calls so far, and the capacity the last one passed. */
OPTLIB_API uint64_t optlibStandinQueryCount(void);
OPTLIB_API uint32_t optlibStandinLastCapacity(void);

#ifdef __cplusplus
}
#endif

#endif
