/* SPDX-License-Identifier: MIT */
// The --info report of one input.
#ifndef MPCONVERT_REPORT_H
#define MPCONVERT_REPORT_H

#include <string>

#include "examine.h"
#include "options.h"

// The --info block of one input: its name, the finder's record, what the
// module made of it, and an empty line.
// A name on one line, reversibly: a backslash as \\, a control character as
// \xNN, every other byte (UTF-8 included) as it is.
std::string escapedName(const std::string &text);
// Mac names and codes as the finder's report shows them: printable ASCII as
// it is, a backslash doubled, any other byte as \xNN.
std::string escapedMacText(const std::string &bytes);
// Text the finder made, whose names it has escaped: control bytes as \xNN.
std::string escapedControls(const std::string &text);

std::string infoBlock(const std::string &input, const Options &options, const Examined &e);

#endif
