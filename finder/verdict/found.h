// SPDX-License-Identifier: MIT
// What mpfFind keeps for a file: the record, the texts a host prints, and the
// two presentations of its bytes.
#ifndef MPF_FOUND_H
#define MPF_FOUND_H

#include <string>
#include <vector>

#include "macbinary.h"
#include "macpaint_finder.h"

struct MpfFound {
    MpfRecord record{};
    mpf::MacBinary macBinary;
    std::string startReason; // why the data start where they do, for the report
    std::string note;
    std::vector<std::string> warnings;
    std::string report;
    std::vector<uint8_t> asStored; // the file's first bytes, all the module can reach
    std::vector<uint8_t> asFound;  // what is presented as found, when it differs
    bool foundIsStored = true;     // as found is the file as stored
    MpfAnswer answer{};            // the picture part of an examination
    std::string formatName;        // the other format, when refused as one
};

namespace mpf {

// The record as "key: value" lines.
std::string reportOf(const MpfFound &found);

} // namespace mpf

#endif
