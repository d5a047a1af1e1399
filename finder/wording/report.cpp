// SPDX-License-Identifier: MIT
// The record as a host prints it: one "key: value" line each.
#include "escaped.h"
#include "found.h"

namespace mpf {

namespace {

const char *const kVerdicts[] = {"convert", "doubtful", "refuse"};
const char *const kStarts[] = {"as-stored", "macbinary", "prefix", "none", "at-zero"};
const char *const kPackings[] = {"per-line", "one-stream", "damaged", "none"};
const char *const kEnds[] = {"whole", "cut", "empty"};

template <size_t N> const char *nameOf(const char *const (&names)[N], uint32_t value) {
    return value < N ? names[value] : "unknown";
}

void line(std::string &text, const char *key, const std::string &value) {
    text += key;
    text += ": ";
    text += value;
    text += '\n';
}

std::string number(uint64_t value) {
    return std::to_string(value);
}

std::string hex32(uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += kHex[value >> shift & 15];
    return text;
}

} // namespace

std::string reportOf(const MpfFound &found) {
    const MpfRecord &r = found.record;
    std::string text;
    line(text, "verdict", nameOf(kVerdicts, r.verdict));
    line(text, "format",
         r.otherFormat[0]                ? r.otherFormat
         : r.packing == MPF_PACKING_NONE ? "unknown: no reading fits a MacPaint picture"
                                         : "MacPaint picture");
    line(text, "file-bytes", number(r.fileBytes));
    line(text, "start", nameOf(kStarts, r.start));
    line(text, "start-reason", found.startReason);
    line(text, "header-offset", number(r.headerOffset));
    line(text, "data-start", number(r.dataOffset));
    line(text, "stored-data-start", number(r.storedDataOffset));
    line(text, "presented-bytes", number(r.presentedBytes));
    line(text, "presented-data-start", number(r.presentedDataOffset));
    line(text, "synthesized-header", r.synthesizedHeader ? "yes" : "no");
    const char *const versions[] = {"no", "I", "II", "III"};
    line(text, "macbinary", nameOf(versions, r.macBinaryVersion));
    if (r.macBinaryVersion != 0) {
        line(text, "macbinary-name", escapedMacText(found.macBinary.name));
        line(text, "macbinary-type", escapedMacText(found.macBinary.type));
        line(text, "macbinary-creator", escapedMacText(found.macBinary.creator));
        line(text, "data-fork-bytes", number(r.dataForkBytes));
        line(text, "resource-fork-bytes", number(r.resourceForkBytes));
    }
    line(text, "header-version", r.hasHeaderVersion ? hex32(r.headerVersion) : "none");
    line(text, "packing", nameOf(kPackings, r.packing));
    line(text, "lines-crossing-stored", number(r.linesCrossingStored));
    line(text, "lines-crossing-presented", number(r.linesCrossingPresented));
    std::string lines;
    for (uint32_t i = 0; i < 8 && r.firstCrossingLines[i] != 0; i++)
        lines += (i ? " " : "") + number(r.firstCrossingLines[i]);
    line(text, "first-crossing-lines", lines.empty() ? "none" : lines);
    line(text, "runs-split", number(r.runsSplit));
    line(text, "end", nameOf(kEnds, r.end));
    line(text, "data-end", number(r.dataEndOffset));
    line(text, "data-end-line", r.end == MPF_END_CUT ? number(r.cutLine) : "none");
    line(text, "trailing-bytes", number(r.trailingBytes));
    line(text, "count-0x80-runs", number(r.count0x80Runs));
    line(text, "note", found.note.empty() ? "none" : found.note);
    for (const std::string &warning : found.warnings)
        line(text, "warning", warning);
    return text;
}

} // namespace mpf
