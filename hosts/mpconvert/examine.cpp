// SPDX-License-Identifier: MIT
// One input examined: read, weighed by the finder, and decoded by the module
// unless the finder refused it.
#include "examine.h"

#include <algorithm>
#include <cstring>

#include "input.h"

namespace {

// The input's bytes, all of them or its first kInputMostBytes, and its size.
bool readInputBytes(const std::string &name, const Streams &streams, std::vector<uint8_t> &bytes,
                    uint64_t &fileBytes, bool &streamMore, std::string &error) {
    auto stream = streams.find(name);
    if (stream != streams.end() && stream->second.spooled.empty()) {
        fileBytes = stream->second.bytes.size();
        streamMore = stream->second.more;
        bytes = stream->second.bytes;
        return true;
    }
    Input input;
    if (!input.openFile(stream != streams.end() ? stream->second.spooled : name, error))
        return false;
    fileBytes = input.bytes();
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(input.bytes(), kInputMostBytes)));
    bool failed = false;
    if (input.read(bytes.data(), static_cast<uint32_t>(bytes.size()), failed) != bytes.size() || failed)
        return fail(error, "the input could not be read");
    return true;
}

// The CRC of MacBinary II and III headers (CCITT, from 0).
uint16_t crc16(const uint8_t *data, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint32_t bigEndian32(const uint8_t *at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The header the finder found, or one that only looks like a MacBinary header
// (zero bytes where it has them, a name of 1 to 63 bytes), which the finder
// passes over when its CRC is wrong: checked against its CRC and the file.
MacBinaryFacts macBinaryFacts(const MpfAnswer &answer, const std::vector<uint8_t> &bytes) {
    MacBinaryFacts facts;
    facts.usedByFinder = answer.macBinaryVersion != 0 && answer.repaired == 0;
    uint64_t at = facts.usedByFinder ? answer.prefixBytes : 0;
    if (at + 128 > bytes.size())
        return facts;
    const uint8_t *header = bytes.data() + at;
    bool looksLikeOne =
        header[0] == 0 && header[1] >= 1 && header[1] <= 63 && header[74] == 0 && header[82] == 0;
    if (!facts.usedByFinder && !looksLikeOne)
        return facts;
    facts.present = true;
    facts.headerOffset = at;
    facts.bytesAfterHeader = bytes.size() - at - 128;
    facts.dataForkBytes = bigEndian32(header + 83);
    facts.resourceForkBytes = bigEndian32(header + 87);
    // MacBinary I has no CRC: its bytes 124 and 125 are zero, and so is the
    // version MacBinary II writes at 122.
    facts.hasCrc = facts.usedByFinder ? answer.macBinaryVersion >= 2
                                      : header[122] != 0 || header[124] != 0 || header[125] != 0;
    facts.crcStored = static_cast<uint16_t>(header[124] << 8 | header[125]);
    facts.crcComputed = crc16(header, 124);
    facts.crcGood = facts.crcStored == facts.crcComputed;
    return facts;
}

// Why the finder refused a file, as one phrase: the library's own words.
std::string refusalOf(const MpfExamination *e) {
    return mpfDescribe(e);
}

} // namespace

Examined examine(const Module &module, const Options &options, const std::string &name,
                 const Streams &streams, Trace &trace) {
    Examined e;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readInputBytes(name, streams, bytes, e.fileBytes, e.streamMore, why)) {
        e.error = "cannot read: " + why;
        return e;
    }
    // Not MPF_FIND_PARTIAL: no more follows, and a cut file is to be called cut.
    e.examination.reset(mpfExamine(bytes.data(), bytes.size(), 0));
    if (!e.examination) {
        e.error = "out of memory";
        return e;
    }
    const MpfExamination *examination = e.examination.get();
    const MpfAnswer &answer = *mpfAnswerOf(examination);
    e.macBinary = macBinaryFacts(answer, bytes);
    std::vector<uint8_t>().swap(bytes); // the examination keeps what it presents
    if (e.fileBytes == 0) {
        // Nothing to hand over, whatever --force says: no picture is written.
        e.refused = true;
        e.error = std::string(mpfDescribe(examination)) + "; not converted";
        return e;
    }
    e.found = mpfPictureOf(examination);
    if (!e.found) {
        // A container given where one picture is wanted (standard input).
        e.refused = true;
        e.error = std::string(mpfDescribe(examination)) +
                  "; not converted (give it as a file, with -d DIR, to convert its pictures)";
        return e;
    }
    const MpfFound *found = e.found;
    bool refused = answer.answer != MPF_ANSWER_PICTURE;
    if (refused && !options.force) {
        e.refused = true;
        e.error = refusalOf(examination) + "; not converted (--force converts it anyway)";
        return e;
    }
    // The refusal's reason is said once, as what --force overrode.
    uint32_t firstWarning = 0;
    if (refused)
        e.warnings.push_back(refusalOf(examination) + ": converted all the same (--force)");
    uint64_t count = 0, storedCount = 0;
    const uint8_t *presented = mpfPresentedBytes(found, MPF_PRESENT_AS_FOUND, &count);
    const uint8_t *stored = mpfPresentedBytes(found, MPF_PRESENT_AS_STORED, &storedCount);
    bool asFoundIsStored = count == storedCount && (count == 0 || memcmp(presented, stored, count) == 0);
    e.damaged = refused || answer.quality == MPF_QUALITY_DAMAGED || (options.asStored && !asFoundIsStored);
    if (!options.asStored || asFoundIsStored) {
        e.note = mpfNote(found);
        for (uint32_t i = firstWarning; i < mpfWarningCount(found); i++)
            e.warnings.emplace_back(mpfWarning(found, i));
        std::string advice = adviceOn(answer, options.asStored);
        if (!refused && !advice.empty() && !e.warnings.empty())
            e.warnings.back() += " (" + advice + ")";
    } else {
        // The finder's note and warnings are about the picture as found,
        // which is not what the module is handed.
        e.warnings.push_back("handed over as stored (--as-stored), so the picture is likely wrong; without "
                             "--as-stored the finder hands over the picture as found: " +
                             std::string(mpfNote(found)));
    }
    if (options.asStored) {
        presented = stored;
        count = storedCount;
    }
    Input input;
    input.openBuffer(name, presented, count);
    e.outcome = convertDocument(module, input, options.document, trace);
    e.decoded = true;
    if (!e.outcome.converted)
        e.error = e.outcome.error;
    return e;
}

std::string adviceOn(const MpfAnswer &answer, bool asStored) {
    if (answer.answer != MPF_ANSWER_PICTURE || answer.quality != MPF_QUALITY_DAMAGED || asStored)
        return "";
    // A start or a packing chosen on part of the picture may be the wrong one.
    if (answer.start != MPF_START_AS_STORED && answer.start != MPF_START_NONE)
        return "if it looks wrong, try --as-stored, the module's own reading";
    if (answer.damage & MPF_DAMAGE_LINE_ENDS)
        return "fetch the file again in binary mode";
    if (answer.damage & MPF_DAMAGE_SEVEN_BIT)
        return "fetch the file again over an 8-bit channel, or as BinHex";
    if (answer.damage & MPF_DAMAGE_CUT)
        return "fetch the whole file again";
    return "";
}
