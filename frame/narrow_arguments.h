/* SPDX-License-Identifier: MIT */
/* The 16 bits of a 16-bit argument, read anew from memory.
 *
 * The x64 calling conventions leave the register bits above a 16-bit
 * argument undefined, and a host built by another compiler may leave junk
 * there. gcc, which builds the shipped module, widens such an argument
 * itself; clang, building for Linux, counts on the caller having widened it
 * to 32 bits and compares the whole register. A store to a volatile copy
 * writes the 16 bits alone and the load that follows must widen them, which
 * every compiler honours. Compiles as C and as C++. */
#ifndef MACPAINT_FRAME_NARROW_ARGUMENTS_H
#define MACPAINT_FRAME_NARROW_ARGUMENTS_H

#include <stdint.h>

static inline uint16_t unsignedArgument(uint16_t value) {
    volatile uint16_t copy = value;
    return copy;
}

static inline int16_t signedArgument(int16_t value) {
    volatile int16_t copy = value;
    return copy;
}

#endif
