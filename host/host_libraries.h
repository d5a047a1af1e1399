/* SPDX-License-Identifier: MIT */
/* The two functions the module imports from the host's own libraries. */
#ifndef MACPAINT_HOST_LIBRARIES_H
#define MACPAINT_HOST_LIBRARIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define HOSTLIB_IMPORT __declspec(dllimport)
#define HOSTLIB_EXPORT __declspec(dllexport)
#else
#define HOSTLIB_IMPORT
#define HOSTLIB_EXPORT __attribute__((visibility("default")))
#endif

#if defined(OPTLIB_BUILDING)
#define OPTLIB_API HOSTLIB_EXPORT
#else
#define OPTLIB_API HOSTLIB_IMPORT
#endif

#if defined(HOSTKIT_BUILDING)
#define HOSTKIT_API HOSTLIB_EXPORT
#else
#define HOSTKIT_API HOSTLIB_IMPORT
#endif

/* Size in KiB of the local buffer that VwLocalUp attaches to a file record. */
#define OPTION_LOCALBUFKB 112

/* optlib: copies the option's value into `value`, at most *size bytes.
 * 0 means the value is there; anything else means the query failed.
 * Called once by every VwLocalUp, on the thread that calls it: with
 * documents on several threads it is called from all of them at once, so
 * the host's optlib must be safe to call so. */
OPTLIB_API int32_t UTGetGlobalOption(uint32_t option, void *value, uint32_t *size);

/* hostkit: asked only when the stack guard has caught an overrun, on the
 * thread where it was caught, which may be any thread decoding a document:
 * it must be safe to call from any thread at any time. Non-zero asks for an
 * exception the host can see; 0 for the runtime's fail-fast. */
HOSTKIT_API int32_t Win32VGetUseNewSBOHandler(void);

#ifdef __cplusplus
}
#endif

#endif
