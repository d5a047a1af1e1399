// SPDX-License-Identifier: MIT
// What a text-mode transfer does to a file's bytes, recognised by its marks,
// and undone where the undoing can be checked.
#ifndef MPF_LINE_ENDS_H
#define MPF_LINE_ENDS_H

#include <cstdint>
#include <vector>

namespace mpf {

// The bytes' line-end marks.
struct LineEndMarks {
    uint64_t cr = 0, lf = 0;
    uint64_t crlf = 0;      // CR directly followed by LF
    uint64_t highBytes = 0; // bytes with the top bit set
    uint64_t sampled = 0;   // bytes counted
};

LineEndMarks lineEndMarksOf(const uint8_t *bytes, uint64_t count);

// A transfer's marks, by what it leaves: CR to CR LF leaves no CR without an
// LF after it; LF to CR LF no LF without a CR before it; LF to CR no LF;
// CR to LF no CR; CR LF to LF no CR LF pair. A few of each are needed,
// since a short file may lack them by chance.
bool looksCrToCrlf(const LineEndMarks &m);
bool looksLfToCrlf(const LineEndMarks &m);
bool looksLfToCr(const LineEndMarks &m);
bool looksCrToLf(const LineEndMarks &m);
bool looksCrlfToLf(const LineEndMarks &m);
// A 7-bit channel clears the top bit of every byte; packed pictures always
// have some (every repeat's count byte).
bool looksSevenBit(const LineEndMarks &m);

// CR LF back to CR (each LF that follows a CR dropped), and CR LF back to
// LF (each CR before an LF dropped). Both are one-to-one.
std::vector<uint8_t> undoCrToCrlf(const uint8_t *bytes, uint64_t count);
std::vector<uint8_t> undoLfToCrlf(const uint8_t *bytes, uint64_t count);

// LF back to CR LF where the picture's structure demands it: each LF of the
// damaged bytes was an LF or a CR LF. The choices are searched, run by run,
// for readings of 720 clean lines from the header at `header` that end
// exactly with the bytes; `out` gets the undone bytes when exactly one
// reading fits (the header's own LFs take the first of their CRs back: the
// picture does not depend on where in the header they were). False when none
// or more than one fits, or the search ran past its bound.
bool undoCrlfToLf(const uint8_t *bytes, uint64_t count, uint64_t header, std::vector<uint8_t> &out);

} // namespace mpf

#endif
