// SPDX-License-Identifier: MIT
// mpfFind: the evidence, the verdict, and what is presented.
#include <cstring>
#include <new>

#include "found.h"
#include "macbinary.h"
#include "packed_scan.h"
#include "signatures.h"

namespace mpf {

namespace {

// What is copied of a file: every byte that any reading can reach, with a
// block of the module's reader to spare. A larger file's rest is never read.
constexpr uint64_t kKeptMostBytes = 256 * 1024;
static_assert(kKeptMostBytes >= kReachMostBytes + 4096, "the module's reads stay within what is kept");

uint32_t bigEndian32(const uint8_t *at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

void copyText(char *to, size_t room, const std::string &text) {
    size_t n = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(to, text.data(), n);
    to[n] = '\0';
}

void find(MpfFound &found, const uint8_t *bytes, uint64_t count, uint32_t flags) {
    (void)flags;
    MpfRecord &r = found.record;
    r.recordBytes = sizeof(MpfRecord);
    r.fileBytes = count;
    uint64_t kept = count < kKeptMostBytes ? count : kKeptMostBytes;
    found.asStored.assign(bytes, bytes + kept);
    const uint8_t *b = found.asStored.data();

    copyText(r.otherFormat, sizeof r.otherFormat, otherFormatOf(b, static_cast<size_t>(kept)));
    found.macBinary = readMacBinary(b, static_cast<size_t>(kept));
    const MacBinary &mb = found.macBinary;
    r.macBinaryVersion = mb.version;
    r.macBinaryNameBytes = static_cast<uint32_t>(mb.name.size());
    copyText(r.macBinaryName, sizeof r.macBinaryName, mb.name);
    copyText(r.macBinaryType, sizeof r.macBinaryType, mb.type);
    copyText(r.macBinaryCreator, sizeof r.macBinaryCreator, mb.creator);
    r.dataForkBytes = mb.dataForkBytes;
    r.resourceForkBytes = mb.resourceForkBytes;

    bool byte65IsP = kept > kTypeAt && b[kTypeAt] == 'P';
    r.start = MPF_START_AS_STORED;
    r.headerOffset = byte65IsP ? kMacBinaryBytes : 0;
    r.dataOffset = r.headerOffset + kHeaderBytes;
    r.storedDataOffset = r.dataOffset;
    r.presentedBytes = kept;
    r.presentedDataOffset = r.dataOffset;
    found.startReason = byte65IsP ? "the module's own rule: byte 65 is 'P', a MacBinary header"
                                  : "the module's own rule: the header at 0";
    r.hasHeaderVersion = kept >= r.headerOffset + 4;
    if (r.hasHeaderVersion)
        r.headerVersion = bigEndian32(b + r.headerOffset);

    LineScan scan = scanPerLine(b, kept, r.dataOffset);
    r.packing = scan.linesCrossing ? MPF_PACKING_DAMAGED : MPF_PACKING_PER_LINE;
    r.linesCrossingStored = r.linesCrossingPresented = scan.linesCrossing;
    memcpy(r.firstCrossingLines, scan.firstCrossing, sizeof r.firstCrossingLines);
    r.end = scan.cutLine == 0 ? MPF_END_WHOLE : kept <= r.dataOffset ? MPF_END_EMPTY : MPF_END_CUT;
    r.cutLine = scan.cutLine;
    r.dataEndOffset = scan.cutLine ? count : scan.end;
    r.trailingBytes = count - r.dataEndOffset;
    r.count0x80Runs = scan.count0x80Runs;
    r.verdict = scan.clean() ? MPF_VERDICT_CONVERT : MPF_VERDICT_DOUBTFUL;
}

} // namespace

} // namespace mpf

MpfFound *mpfFind(const void *bytes, uint64_t count, uint32_t flags) {
    if (!bytes)
        count = 0;
    try {
        auto *found = new MpfFound;
        static const uint8_t kNone = 0;
        mpf::find(*found, count ? static_cast<const uint8_t *>(bytes) : &kNone, count, flags);
        found->report = mpf::reportOf(*found);
        return found;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void mpfRelease(MpfFound *found) {
    delete found;
}

const MpfRecord *mpfRecordOf(const MpfFound *found) {
    return found ? &found->record : nullptr;
}

const char *mpfNote(const MpfFound *found) {
    return found ? found->note.c_str() : "";
}

uint32_t mpfWarningCount(const MpfFound *found) {
    return found ? static_cast<uint32_t>(found->warnings.size()) : 0;
}

const char *mpfWarning(const MpfFound *found, uint32_t index) {
    return found && index < found->warnings.size() ? found->warnings[index].c_str() : "";
}

const char *mpfReport(const MpfFound *found) {
    return found ? found->report.c_str() : "";
}
