// SPDX-License-Identifier: MIT
// AFL++ entry: the protocol harness in AFL++'s persistent mode, each input
// handed over in shared memory. Run by itself (afl-showmap, afl-cmin, or by
// hand) it reads one input from standard input.
#include <cstddef>
#include <cstdint>

#include <unistd.h> // read(), in the macros for a run outside afl-fuzz

#include "protocol_harness.h"

__AFL_FUZZ_INIT();

int main() {
    // The harness sets itself up afresh for every input, so the fork server
    // can start at once and one process can run many inputs.
    __AFL_INIT();
    const unsigned char *input = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(10000)) {
        size_t size = static_cast<size_t>(__AFL_FUZZ_TESTCASE_LEN);
        runProtocolInput(input, size);
    }
    return 0;
}
