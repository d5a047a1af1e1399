// SPDX-License-Identifier: MIT
// The finder's tests. Arguments beyond GoogleTest's own: for the oracle
// step, `--write-one-stream DIR` writes the one-stream cases and exits, and
// `--oracle DIR` names the folder where netpbm's decoder put NAME.pbm beside
// each of them; for the notes, `--write-classes DIR` and `--describe DIR`
// (tools/finder-notes.sh).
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
        if (strcmp(argv[i], "--write-classes") == 0)
            return writeClassCases(argv[i + 1]) ? 0 : 1;
        if (strcmp(argv[i], "--describe") == 0) {
            describeCases(argv[i + 1]);
            return 0;
        }
        if (strcmp(argv[i], "--oracle") == 0)
            gOracleDir = argv[i + 1];
    }
    return RUN_ALL_TESTS();
}
