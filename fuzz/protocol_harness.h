/* SPDX-License-Identifier: MIT */
// One fuzz input driven through the whole host protocol. The input is a file
// followed by a host script; its last two bytes give the script's length.
// Any departure from the reference, from the protocol or from the memory the
// module may touch is reported on stderr and ends the process with abort().
#ifndef MACPAINT_FUZZ_PROTOCOL_HARNESS_H
#define MACPAINT_FUZZ_PROTOCOL_HARNESS_H

#include <cstddef>
#include <cstdint>

void runProtocolInput(const uint8_t *data, size_t size);

#endif
