/* SPDX-License-Identifier: MIT */
// Files the tests read: whole files, and the netpbm-made pictures of the
// fixture tests, NAME.mac beside the NAME.pbm it was made from, in a folder
// given on the command line.
#ifndef MACPAINT_TESTS_FIXTURE_FILES_H
#define MACPAINT_TESTS_FIXTURE_FILES_H

#include <string>
#include <vector>

#include "packbits.h"

void setFixtureDir(const std::string &dir);
const std::string &fixtureDir();

// The NAMEs of every NAME.mac in the folder, sorted.
std::vector<std::string> fixtureNames();

// The whole file; false when it cannot be read.
bool readFile(const std::string &path, Bytes &bytes);

// The raster of a raw (P4) PBM of 576 x 720: 720 lines of 72 bytes, 1 = black.
// On failure `why` says what was wrong.
bool readPbmRaster(const std::string &path, Bytes &raster, std::string &why);

#endif
