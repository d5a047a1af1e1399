// SPDX-License-Identifier: MIT
// The picture found wherever it starts: behind a prefix of any length, or a
// MacBinary header that follows one. A start counts only when its data read
// cleanly, line by line, to 720 lines.
#ifndef MPF_START_SEARCH_H
#define MPF_START_SEARCH_H

#include <cstdint>

namespace mpf {

// Header starts are looked for in the first this many bytes.
constexpr uint64_t kSearchMostBytes = uint64_t{64} * 1024;

struct DisplacedStart {
    bool found = false;
    uint64_t header = 0;      // where the 512-byte header starts
    uint64_t dataEnd = 0;     // after the last byte of line 720
    uint64_t contentEnd = 0;  // where the picture's content ends: the file, or a MacBinary data fork
    bool macBinary = false;   // a MacBinary header lies just before the header
    uint32_t cleanStarts = 0; // starts that read cleanly to 720 lines (one in step with another counts)
};

// Looks at header starts from 0 to kSearchMostBytes that have a header's
// shape (a version word below 4, or 204 zero bytes before the data), and
// reads each one's lines with what other starts have read shared, so that
// no offset costs a full decode. Of the starts that read cleanly to 720
// lines, the one whose lines end nearest before the content's end wins
// (a start in step with the true one ends early by the lines it took from
// the header). The module's own starts, 0 and 128, are weighed before it.
// With `partial`, the bytes are what has arrived: a start counts with 16
// clean lines or more that run to where the bytes end, none crossing.
DisplacedStart findDisplacedStart(const uint8_t *bytes, uint64_t count, bool partial = false);

} // namespace mpf

#endif
