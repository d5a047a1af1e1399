// SPDX-License-Identifier: MIT
#include <cstddef>

#include "escaped.h"
#include "wording.h"

namespace {

struct Named {
    uint32_t code;
    const char *text;
};

constexpr Named kDamages[] = {
    {MPF_DAMAGE_CR_TO_CRLF, "a text-mode transfer turned each CR byte into CR LF"},
    {MPF_DAMAGE_LF_TO_CRLF, "a text-mode transfer turned each LF byte into CR LF"},
    {MPF_DAMAGE_CRLF_TO_LF, "a text-mode transfer turned each CR LF pair into LF"},
    {MPF_DAMAGE_CR_TO_LF, "a text-mode transfer turned each CR byte into LF"},
    {MPF_DAMAGE_LF_TO_CR, "a text-mode transfer turned each LF byte into CR"},
    {MPF_DAMAGE_SEVEN_BIT, "the file went through a 7-bit channel, which cleared the top bit of every byte"},
    {MPF_DAMAGE_CUT, "the file is cut short: its data end inside the picture"},
    {MPF_DAMAGE_APPENDED, "other data follow the picture"},
    {MPF_DAMAGE_CROSSINGS, "runs cross the line end in a few lines of otherwise clean data"},
    {MPF_DAMAGE_NO_START, "no start of the picture reads cleanly"},
};

constexpr Named kWhys[] = {
    {MPF_WHY_NO_DATA, "no picture: the file holds no picture data"},
    {MPF_WHY_OTHER_FORMAT, "another format, not a MacPaint picture"},
    {MPF_WHY_NOT_MACPAINT, "not a MacPaint picture"},
    {MPF_WHY_OTHER_TYPE, "a MacBinary file of another type, whose data fork is no MacPaint picture"},
    {MPF_WHY_TOO_LARGE,
     "a file far larger than any MacPaint picture could be, whose data do not read as one"},
    {MPF_WHY_EMPTY_CONTAINER, "a container with no file in it that could be read"},
};

template <size_t N> const char *textOf(const Named (&table)[N], uint32_t code) {
    for (const Named &named : table)
        if (named.code == code)
            return named.text;
    return "";
}

std::string damages(uint32_t bits) {
    std::string text;
    for (const Named &named : kDamages)
        if (bits & named.code)
            text += (text.empty() ? "" : "; ") + std::string(named.text);
    return text;
}

} // namespace

const char *mpfDamageText(uint32_t damageBit) {
    return textOf(kDamages, damageBit);
}

const char *mpfWhyText(uint32_t why) {
    return textOf(kWhys, why);
}

size_t mpfShownBytes(const void *bytes, size_t count, char *text, size_t size) {
    // No allocation: a host may call this where throwing is not allowed.
    size_t length = 0;
    if (count > 0)
        mpf::escapeMacBytes(static_cast<const unsigned char *>(bytes), count, '\0',
                            [&](const char *piece, size_t n) {
                                for (size_t i = 0; i < n; i++, length++)
                                    if (length + 1 < size)
                                        text[length] = piece[i];
                            });
    if (size > 0)
        text[length < size ? length : size - 1] = '\0';
    return length;
}

namespace mpf {

std::string describe(const MpfAnswer &a, const std::string &format) {
    if (a.answer == MPF_ANSWER_CONTAINER) {
        std::string text = format.empty() ? "a container" : format;
        if (a.memberCount == 1)
            return text + " holding one file, " +
                   (a.pictureMembers == 1 ? "a MacPaint picture" : "not a MacPaint picture");
        return text + " holding " + std::to_string(a.memberCount) + " files, " +
               std::to_string(a.pictureMembers) +
               (a.pictureMembers == 1 ? " of them a MacPaint picture" : " of them MacPaint pictures");
    }
    if (a.answer == MPF_ANSWER_NONE) {
        if (a.why == MPF_WHY_OTHER_FORMAT && !format.empty())
            return format + ", not a MacPaint picture";
        if (a.why == MPF_WHY_OTHER_TYPE && !format.empty())
            return format + ", not a MacPaint picture";
        if (a.why == MPF_WHY_EMPTY_CONTAINER && !format.empty())
            return format + " with no file in it that could be read";
        return mpfWhyText(a.why);
    }
    std::string text = "a MacPaint picture";
    if (a.prefixBytes != 0)
        text += " behind " + std::to_string(a.prefixBytes) + " bytes of prefix";
    else if (a.start == MPF_START_MACBINARY || a.macBinaryVersion != 0)
        text += " in a MacBinary file";
    uint32_t unrepaired = a.damage & ~a.repaired & ~MPF_DAMAGE_APPENDED;
    if (a.repaired != 0)
        text += ", repaired (" + damages(a.repaired) + ")";
    if (a.evidence == MPF_EVIDENCE_STREAM)
        text += ", packed as one stream and re-split at the line ends";
    if (unrepaired != 0)
        text += ", damaged: " + damages(unrepaired);
    if (a.damage & MPF_DAMAGE_APPENDED)
        text += ", whole; " + std::string(mpfDamageText(MPF_DAMAGE_APPENDED)) + " (" +
                std::to_string(a.appendedBytes) + " bytes)";
    if (a.partial != 0)
        text += " (so far)";
    return text;
}

} // namespace mpf
