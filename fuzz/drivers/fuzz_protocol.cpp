// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is one document and one host script.
#include <cstddef>
#include <cstdint>

#include "protocol_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runProtocolInput(data, size);
    return 0;
}
