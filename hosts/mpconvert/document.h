/* SPDX-License-Identifier: MIT */
// One input file driven through the module as a host drives it: a proc block,
// the host file object over the real file, the four output routines, and the
// calls from VwAllocProc to VwFreeProc.
#ifndef MPCONVERT_DOCUMENT_H
#define MPCONVERT_DOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "module.h"
#include "trace.h"

struct DocumentSettings {
    uint16_t typeId = FILEID_MACPAINT; // what the host passes to VwStreamOpen
    bool checkResume = false;          // decode a second time, pausing at every line
};

struct DocumentOutcome {
    bool converted = false;      // raster holds the whole picture
    std::string error;           // why not, when !converted
    std::vector<uint8_t> raster; // 720 lines of 72 bytes as the module delivered them
    uint32_t linesDelivered = 0; // scan lines of the straight decode
    std::string resumeReport;    // with checkResume: what the second decode showed
    bool resumeDiffers = false;  // with checkResume: the second decode was not identical
};

// Drives the module over `input` from its start; the input stays open.
DocumentOutcome convertDocument(const Module &module, Input &input, const DocumentSettings &settings,
                                Trace &trace);

#endif
