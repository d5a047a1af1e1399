// SPDX-License-Identifier: MIT
// The finder's tests. Two arguments beyond GoogleTest's own serve the
// oracle step: `--write-one-stream DIR` writes the one-stream cases and
// exits; `--oracle DIR` names a folder where netpbm's decoder put NAME.pbm
// beside each of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "finder_cases.h"

std::string gOracleDir;

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--write-one-stream") == 0)
            return writeOneStreamCases(argv[i + 1]) ? 0 : 1;
        if (strcmp(argv[i], "--oracle") == 0)
            gOracleDir = argv[i + 1];
    }
    return RUN_ALL_TESTS();
}
