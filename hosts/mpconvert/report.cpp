// SPDX-License-Identifier: MIT
// The --info report of one input: key: value lines and an empty line.
#include "report.h"

#include <cstdint>
#include <cstdio>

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

std::string escapedMacText(const std::string &bytes) {
    std::string text(mpfShownBytes(bytes.data(), bytes.size(), nullptr, 0) + 1, '\0');
    text.resize(mpfShownBytes(bytes.data(), bytes.size(), text.data(), text.size()));
    return text;
}

std::string escapedControls(const std::string &text) {
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            line += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        else
            line += static_cast<char>(c);
    }
    return line;
}

namespace {

const char *answerName(uint32_t answer) {
    return answer == MPF_ANSWER_PICTURE ? "picture" : answer == MPF_ANSWER_CONTAINER ? "container" : "none";
}

// The damage bits by name, as --info prints them.
std::string damageNames(uint32_t bits) {
    static const struct {
        uint32_t bit;
        const char *name;
    } kNames[] = {
        {MPF_DAMAGE_CR_TO_CRLF, "cr-to-crlf"},
        {MPF_DAMAGE_LF_TO_CRLF, "lf-to-crlf"},
        {MPF_DAMAGE_CRLF_TO_LF, "crlf-to-lf"},
        {MPF_DAMAGE_CR_TO_LF, "cr-to-lf"},
        {MPF_DAMAGE_LF_TO_CR, "lf-to-cr"},
        {MPF_DAMAGE_SEVEN_BIT, "seven-bit"},
        {MPF_DAMAGE_CUT, "cut"},
        {MPF_DAMAGE_APPENDED, "appended"},
        {MPF_DAMAGE_CROSSINGS, "crossings"},
        {MPF_DAMAGE_NO_START, "no-start"},
    };
    std::string text;
    for (const auto &named : kNames)
        if (bits & named.bit)
            text += (text.empty() ? "" : " ") + std::string(named.name);
    return text.empty() ? "none" : text;
}

// The examination's answer: what it is, in codes and in the library's words.
std::string answerLines(const MpfExamination *examination) {
    const MpfAnswer &a = *mpfAnswerOf(examination);
    std::string block = std::string("answer: ") + answerName(a.answer) + "\n";
    block += "description: " + escapedName(mpfDescribe(examination)) + "\n";
    if (a.answer == MPF_ANSWER_PICTURE) {
        block += std::string("quality: ") + (a.quality == MPF_QUALITY_WHOLE ? "whole" : "damaged") + "\n";
        block += "damage: " + damageNames(a.damage) + "\n";
        block += "repaired: " + damageNames(a.repaired) + "\n";
        block += "prefix-bytes: " + std::to_string(a.prefixBytes) + "\n";
    }
    return block;
}

std::string hex4(uint32_t value) {
    char text[8];
    (void)snprintf(text, sizeof text, "0x%04x", value & 0xffffu);
    return text;
}

// What the bytes around the picture say: the examination's codes, the data
// after the picture, and a MacBinary header's CRC and forks against the file.
std::string wrapperLines(const MpfAnswer &a, const MacBinaryFacts &m) {
    char codes[160];
    (void)snprintf(codes, sizeof codes,
                   "codes: answer=%u why=%u quality=%u damage=0x%03x repaired=0x%03x evidence=%u start=%u\n",
                   a.answer, a.why, a.quality, a.damage, a.repaired, a.evidence, a.start);
    std::string block = codes;
    block += "appended-bytes: " + std::to_string(a.damage & MPF_DAMAGE_APPENDED ? a.appendedBytes : 0) + "\n";
    if (!m.present)
        return block;
    block += "macbinary-crc: ";
    if (!m.usedByFinder)
        block += std::string(m.crcGood ? "good" : "bad") + " (stored " + hex4(m.crcStored) + ", computed " +
                 hex4(m.crcComputed) + "; the header at " + std::to_string(m.headerOffset) +
                 " was not taken for MacBinary)\n";
    else if (!m.hasCrc)
        block += "none (MacBinary I has none)\n";
    else if (m.crcGood)
        block += "good (" + hex4(m.crcStored) + ")\n";
    else
        block += "bad (stored " + hex4(m.crcStored) + ", computed " + hex4(m.crcComputed) + ")\n";
    // Each fork is padded to a multiple of 128 bytes, the last one perhaps not.
    uint64_t dataPadded = (uint64_t{m.dataForkBytes} + 127) / 128 * 128;
    uint64_t needed = m.resourceForkBytes ? dataPadded + m.resourceForkBytes : m.dataForkBytes;
    block += "macbinary-forks: ";
    if (m.dataForkBytes > m.bytesAfterHeader)
        block += "the data fork of " + std::to_string(m.dataForkBytes) + " bytes is cut: the file holds " +
                 std::to_string(m.bytesAfterHeader) + " after the header\n";
    else if (needed > m.bytesAfterHeader)
        block += "the resource fork of " + std::to_string(m.resourceForkBytes) +
                 " bytes is cut: the file holds " + std::to_string(m.bytesAfterHeader) +
                 " after the header\n";
    else if (m.bytesAfterHeader - needed >= 128)
        block += "fit, and " + std::to_string(m.bytesAfterHeader - needed) + " bytes follow them\n";
    else
        block += "fit\n";
    return block;
}

} // namespace

// The --info block of one input: its name, the examination's answer, the
// finder's record, what the module made of it, and an empty line. A
// container gives its kind and one line for each member, from the same
// examination that conversion and --list use.
std::string infoBlock(const std::string &input, const Options &options, const Examined &e) {
    std::string block = "file: " + escapedName(input) + "\n";
    if (!e.examination) {
        block += "verdict: fail\nerror: " + e.error + "\n";
        return block + "\n";
    }
    const MpfExamination *examination = e.examination.get();
    if (!e.found) {
        const MpfAnswer &a = *mpfAnswerOf(examination);
        block += "verdict: " + std::string(a.answer == MPF_ANSWER_CONTAINER ? "container" : "refuse") + "\n";
        block += answerLines(examination);
        if (const MpfContainer *c = mpfContainerOf(examination)) {
            block += "container: " + escapedName(mpfContainerKind(c)) + "\n";
            block += "members: " + std::to_string(a.memberCount) + "\n";
            block += "picture-members: " + std::to_string(a.pictureMembers) + "\n";
            for (uint32_t i = 0; i < a.memberCount; i++)
                block += "member: " + std::string(mpfEntryShownPath(c, i)) + ": " +
                         escapedName(mpfDescribe(mpfMemberAt(examination, i))) + "\n";
        }
        return block + "\n";
    }
    block += mpfReport(e.found);
    block += answerLines(examination);
    block += wrapperLines(*mpfAnswerOf(examination), e.macBinary);
    if (e.fileBytes > kInputMostBytes)
        block += "examined-bytes: the first " + std::to_string(kInputMostBytes) + " of " +
                 std::to_string(e.fileBytes) + "\n";
    if (e.streamMore)
        block += "examined-bytes: the first " + std::to_string(e.fileBytes) + " of a longer stream\n";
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
