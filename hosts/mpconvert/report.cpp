// SPDX-License-Identifier: MIT
// The --info report of one input: key: value lines and an empty line.
#include "report.h"

#include <cstdint>

std::string escapedName(const std::string &text) {
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (unsigned char c : text) {
        if (c == '\\')
            line += "\\\\";
        else if (c < 0x20 || c == 0x7f)
            line += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        else
            line += static_cast<char>(c);
    }
    return line;
}

// The --info block of one input: its name, the finder's record, what the
// module made of it, and an empty line.
std::string infoBlock(const std::string &input, const Options &options, const Examined &e) {
    std::string block = "file: " + escapedName(input) + "\n";
    if (!e.found) {
        block += "verdict: fail\nerror: " + e.error + "\n";
        return block + "\n";
    }
    block += mpfReport(e.found.get());
    if (e.fileBytes > kInputMostBytes)
        block += "examined-bytes: the first " + std::to_string(kInputMostBytes) + " of " +
                 std::to_string(e.fileBytes) + "\n";
    if (e.refused)
        return block + "\n";
    block += std::string("handed-over: ") + (options.asStored ? "as-stored" : "as-found") + "\n";
    if (e.outcome.converted) {
        uint64_t black = 0;
        for (uint8_t byte : e.outcome.raster)
            black += static_cast<uint64_t>(__builtin_popcount(byte));
        block += "black-pixels: " + std::to_string(black) + "\n";
    } else if (e.decoded) {
        block += "error: " + e.error + "\n";
    }
    return block + "\n";
}
