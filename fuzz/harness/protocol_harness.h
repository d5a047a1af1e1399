/* SPDX-License-Identifier: MIT */
// One fuzz input driven through the whole host protocol. The input is a file
// followed by a host script; its last two bytes give the script's length.
// Any departure from the reference, from the protocol or from the memory the
// module may touch is reported on stderr and ends the process with abort().
#ifndef MACPAINT_FUZZ_PROTOCOL_HARNESS_H
#define MACPAINT_FUZZ_PROTOCOL_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The calls one input made, in order: each host call into the module with
// its arguments and its status, each output-routine call with the routine
// called and the break answer. Kept as a hash (FNV-1a, 64 bits), so that a
// change of the harness or the mutator can show that stored inputs still
// make the same calls; each call is printed too when `print` is set.
struct CallTrace {
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t calls = 0;
    FILE *print = nullptr;

    void add(const char *call);
};

void runProtocolInput(const uint8_t *data, size_t size, CallTrace *trace = nullptr);

#endif
