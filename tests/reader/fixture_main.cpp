// SPDX-License-Identifier: MIT
// The fixture tests take the folder of their pictures as the one argument
// left after GoogleTest's own; without it they read the committed set.
#include <gtest/gtest.h>

#include "fixture_files.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    setFixtureDir(argc > 1 ? argv[1] : MACPAINT_FIXTURE_DIR);
    return RUN_ALL_TESTS();
}
