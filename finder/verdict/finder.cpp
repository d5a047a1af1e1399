// SPDX-License-Identifier: MIT
// mpfFind: the evidence, the verdict, and what is presented.
//
// Each candidate start of the 512-byte header (0 and 128) is read line by
// line as the module reads, and as one continuous stream. A reading of all
// 720 lines with no run crossing a line end is the strongest evidence there
// is; the module's own start wins whenever it reads so, and a well-formed
// file is then presented byte for byte. Signatures and MacBinary type codes
// only decide what no reading settles.
#include <cstdint>
#include <cstring>
#include <new>

#include "byte_order.h"
#include "found.h"
#include "macbinary.h"
#include "packed_scan.h"
#include "signatures.h"

namespace mpf {

namespace {

// What is copied of a file: every byte that any reading can reach, with a
// block of the module's reader to spare. A larger file's rest is never read.
constexpr uint64_t kKeptMostBytes = MPF_READS_MOST_BYTES;
static_assert(kKeptMostBytes >= kReachMostBytes + 4096, "the module's reads stay within what is kept");

// The longest MacPaint file: both headers and the longest packing (195,760
// bytes), with room for a resource fork of several hundred KiB. A larger file
// whose data do not read cleanly is not taken for a picture.
constexpr uint64_t kFarLargerBytes = uint64_t{1024} * 1024;

// One stream or damage, by the lines that cross when read line by line. A
// continuous packer lets its runs (up to 128 bytes, the lines 72) pass most
// line ends: of 200 made pictures and the 9 netpbm ones packed so, the
// fewest crossing lines were 140 (a dithered ramp), most over 300. Damage
// to a line-by-line file crosses in the damaged line and in the lines after
// until the counts fall in step again at a line end: over 4,000 single bit
// flips in those pictures, at most 57 lines, mostly under 10. 72 lines (a
// tenth of the picture) lies between; the tests hold both sides of it.
constexpr uint32_t kOneStreamLeastLines = 72;

// A stream must end close to where its file (or MacBinary data fork) ends:
// a writer pads to a block at most. Random bytes also decode as a stream, but
// end anywhere.
constexpr uint64_t kStreamSlackBytes = 4096;

// A reading cut short must still show this many whole lines, none crossing,
// before it counts as evidence for a start or against a signature.
constexpr uint32_t kCutEvidenceLines = 16;

void copyText(char *to, size_t room, const std::string &text) {
    size_t n = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(to, text.data(), n);
    to[n] = '\0';
}

// A candidate start of the 512-byte header and what its readings say.
struct Candidate {
    uint64_t header = 0;
    LineScan lines;
    StreamScan stream;
    uint32_t wholeLines() const { return lines.cutLine ? lines.cutLine - 1 : kLines; }
    bool readsWhole() const { return lines.clean(); }
    // No crossing, cut after `leastLines` whole lines.
    bool readsCut(uint32_t leastLines) const {
        return lines.linesCrossing == 0 && lines.cutLine != 0 && wholeLines() >= leastLines;
    }
};

std::string macBinaryName(uint32_t version) {
    return version == 3 ? "MacBinary III" : version == 2 ? "MacBinary II" : "MacBinary I";
}

std::string quoted(const std::string &code) {
    return "'" + escapedMacText(code) + "'";
}

std::string lineList(const LineScan &scan) {
    std::string text;
    for (uint32_t i = 0; i < kCrossingLinesKept && scan.firstCrossing[i] != 0; i++)
        text += (i ? ", " : "") + std::to_string(scan.firstCrossing[i]);
    if (scan.linesCrossing > kCrossingLinesKept)
        text += ", ...";
    return text;
}

// The bytes the module is to be handed for a header at `header`: from there,
// or, when the byte that the module tests would then be 'P', behind a neutral
// 128-byte header that makes its test skip exactly those 128 bytes.
void presentFrom(MpfFound &found, const uint8_t *b, uint64_t kept, uint64_t header, uint64_t dataEnd) {
    MpfRecord &r = found.record;
    std::vector<uint8_t> &out = found.asFound;
    out.clear();
    bool synthesize = kept > header + kTypeAt && b[header + kTypeAt] == 'P';
    if (synthesize) {
        out.assign(kMacBinaryBytes, 0);
        out[kTypeAt] = 'P';
    }
    r.synthesizedHeader = synthesize ? 1 : 0;
    uint64_t to = dataEnd < kept ? dataEnd : kept;
    if (to > header)
        out.insert(out.end(), b + header, b + to);
    r.presentedDataOffset = (synthesize ? kMacBinaryBytes : 0) + kHeaderBytes;
    found.foundIsStored = false;
    if (synthesize && header != 0)
        found.note +=
            "; presented behind a neutral 128-byte header, since the picture header's byte 65 is 'P'";
}

class Finder {
  public:
    Finder(MpfFound &found, const uint8_t *bytes, uint64_t count, uint32_t flags)
        : found_(found), r_(found.record), count_(count), partial_((flags & MPF_FIND_PARTIAL) != 0) {
        kept_ = count < kKeptMostBytes ? count : kKeptMostBytes;
        found_.asStored.assign(bytes, bytes + kept_);
        b_ = found_.asStored.data();
    }

    void run() {
        gatherEvidence();
        Candidate stored = candidateAt(byte65IsP_ ? kMacBinaryBytes : 0);
        Candidate other = candidateAt(byte65IsP_ ? 0 : kMacBinaryBytes);
        r_.storedDataOffset = stored.header + kHeaderBytes;
        r_.linesCrossingStored = stored.lines.linesCrossing;
        memcpy(r_.firstCrossingLines, stored.lines.firstCrossing, sizeof r_.firstCrossingLines);
        r_.count0x80Runs = stored.lines.count0x80Runs;

        if (stored.readsWhole())
            return perLine(stored, true);
        if (other.readsWhole())
            return perLine(other, false);
        // While bytes arrive, the module's own start keeps its first clean
        // line; another start needs as much evidence as in a cut file.
        if (stored.readsCut(partial_ ? 1 : kCutEvidenceLines))
            return perLine(stored, true);
        if (other.readsCut(kCutEvidenceLines))
            return perLine(other, false);
        if (otherFormat_.empty()) {
            // Both starts may read on as one stream (the one that begins too
            // early takes header bytes for runs and falls in step); the true
            // one ends nearer to where the content ends, and with a run that
            // ends with the picture, as a packer's last run does.
            bool storedStream = oneStream(stored), otherStream = oneStream(other);
            if (storedStream && (!otherStream || streamFit(stored) <= streamFit(other)))
                return resplit(stored, true);
            if (otherStream)
                return resplit(other, false);
        }
        if (otherFormat_.empty() && !partial_ && count_ <= kFarLargerBytes && !readsAsPicture(stored) &&
            !readsAsPicture(other))
            otherFormat_ = "a file whose data read as MacPaint neither line by line nor as one stream";
        if (!otherFormat_.empty() || (!partial_ && count_ > kFarLargerBytes)) {
            if (otherFormat_.empty())
                otherFormat_ =
                    "a file far larger than any MacPaint picture could be, whose data do not read as one";
            return refuse(stored);
        }
        return asStoredUnclean(stored);
    }

  private:
    void gatherEvidence() {
        r_.recordBytes = sizeof(MpfRecord);
        r_.fileBytes = count_;
        byte65IsP_ = kept_ > kTypeAt && b_[kTypeAt] == 'P';
        otherFormat_ = otherFormatOf(b_, static_cast<size_t>(kept_));
        found_.macBinary = readMacBinary(b_, static_cast<size_t>(kept_));
        const MacBinary &mb = found_.macBinary;
        r_.macBinaryVersion = mb.version;
        r_.macBinaryNameBytes = static_cast<uint32_t>(mb.name.size());
        copyText(r_.macBinaryName, sizeof r_.macBinaryName, mb.name);
        copyText(r_.macBinaryType, sizeof r_.macBinaryType, mb.type);
        copyText(r_.macBinaryCreator, sizeof r_.macBinaryCreator, mb.creator);
        r_.dataForkBytes = mb.dataForkBytes;
        r_.resourceForkBytes = mb.resourceForkBytes;
        if (mb.version == 0)
            return;
        // What the data fork is, when it says so itself.
        std::string inside =
            kept_ > kMacBinaryBytes
                ? otherFormatOf(b_ + kMacBinaryBytes, static_cast<size_t>(kept_ - kMacBinaryBytes))
                : "";
        std::string file = "a " + macBinaryName(mb.version) + " file of type " + quoted(mb.type) +
                           " and creator " + quoted(mb.creator);
        if (!mb.typeSaysNothing)
            macBinaryOfType_ = file;
        if (otherFormat_.empty() && (!mb.typeSaysNothing || !inside.empty()))
            otherFormat_ = file + (inside.empty() ? "" : " holding " + inside);
    }

    Candidate candidateAt(uint64_t header) const {
        Candidate c;
        c.header = header;
        c.lines = scanPerLine(b_, kept_, header + kHeaderBytes);
        c.stream = scanStream(b_, kept_, header + kHeaderBytes);
        return c;
    }

    // Where the MacBinary data fork ends, else the file.
    uint64_t contentEnd(const Candidate &c) const {
        const MacBinary &mb = found_.macBinary;
        if (mb.version != 0 && c.header == kMacBinaryBytes && kMacBinaryBytes + mb.dataForkBytes <= count_ &&
            mb.dataForkBytes > kHeaderBytes)
            return kMacBinaryBytes + mb.dataForkBytes;
        return count_;
    }

    // Lower fits better: the bytes left before the content's end, then an
    // end inside a run.
    uint64_t streamFit(const Candidate &c) const {
        uint64_t end = contentEnd(c);
        uint64_t gap = c.stream.end <= end ? end - c.stream.end : kKeptMostBytes;
        return gap * 2 + (c.stream.exact ? 0 : 1);
    }

    bool oneStream(const Candidate &c) const {
        if (c.lines.linesCrossing < kOneStreamLeastLines || !writerSigns(c))
            return false;
        // While the bytes arrive, a stream not yet complete is no evidence
        // against it: the crossings decide.
        if (partial_ && !c.stream.whole)
            return true;
        if (!c.stream.whole)
            return false;
        uint64_t end = contentEnd(c);
        return c.stream.end <= end && end - c.stream.end <= kStreamSlackBytes;
    }

    // Random bytes read as a stream too, and end near enough to the file's
    // end often enough. A stream counts only with a sign of a writer behind
    // it: runs joined as a packer joins them, or a last run that ends with
    // the picture at the content's very end. (A zero header is no such sign:
    // noise behind one is still noise.)
    bool writerSigns(const Candidate &c) const {
        if (c.stream.packerLike())
            return true;
        uint64_t end = contentEnd(c);
        return c.stream.exact && c.stream.end <= end && end - c.stream.end <= kHeaderBytes;
    }

    // Clean or damaged line by line, or with a writer's signs as one stream:
    // anything else is not MacPaint data, whatever its first bytes.
    bool readsAsPicture(const Candidate &c) const {
        return c.lines.linesCrossing < kOneStreamLeastLines || writerSigns(c);
    }

    void setStart(const Candidate &c, bool stored) {
        r_.headerOffset = c.header;
        r_.dataOffset = c.header + kHeaderBytes;
        r_.hasHeaderVersion = kept_ >= c.header + 4;
        r_.headerVersion = r_.hasHeaderVersion ? be32(b_ + c.header) : 0;
        const MacBinary &mb = found_.macBinary;
        if (stored) {
            r_.start = MPF_START_AS_STORED;
            found_.startReason = byte65IsP_
                                     ? "the module's own rule: byte 65 is 'P', a MacBinary header before it"
                                     : "the module's own rule: the header at 0";
            return;
        }
        std::string skipped;
        if (c.header == 0) {
            r_.start = MPF_START_AT_ZERO;
            found_.startReason =
                "the header at 0 reads cleanly; its byte 65 'P' is picture header, not MacBinary";
            skipped = "read the header at 0, whose byte 65 'P' the module takes for a MacBinary header";
        } else if (mb.version != 0) {
            r_.start = MPF_START_MACBINARY;
            found_.startReason = "after a " + macBinaryName(mb.version) + " header of type " +
                                 quoted(mb.type) + ", recognised by its structure";
            skipped = macBinaryOfType_.empty()
                          ? "skipped a " + macBinaryName(mb.version) + " header of type " + quoted(mb.type)
                          : "skipped the header of " + macBinaryOfType_ +
                                ", whose data fork holds a MacPaint picture";
            typeNoted_ = true;
        } else {
            r_.start = MPF_START_PREFIX;
            std::string what = prefixKind();
            found_.startReason = "after a 128-byte prefix (" + what + ")";
            skipped = "skipped a 128-byte prefix (" + what + ")";
        }
        addNote(skipped);
    }

    std::string prefixKind() const {
        bool zeros = true;
        for (uint64_t i = 0; i < kMacBinaryBytes && i < kept_; i++)
            zeros = zeros && b_[i] == 0;
        if (zeros)
            return "zero bytes";
        if (kept_ >= 2 && b_[0] == 'M' && b_[1] == 'Z')
            return "a DOS program";
        return "not MacBinary";
    }

    void addNote(const std::string &text) {
        if (!found_.note.empty())
            found_.note += "; ";
        found_.note += text;
    }

    // The data as the module reads `c`'s start, presented as stored or from
    // that start.
    void perLine(const Candidate &c, bool stored) {
        setStart(c, stored);
        if (!stored)
            presentFrom(found_, b_, kept_, c.header, kept_);
        else
            r_.presentedDataOffset = c.header + kHeaderBytes;
        r_.packing = MPF_PACKING_PER_LINE;
        r_.verdict = MPF_VERDICT_CONVERT;
        noteMacBinaryType();
        finishPresented(c.lines.end);
        if (r_.end == MPF_END_CUT && !partial_) {
            r_.verdict = MPF_VERDICT_DOUBTFUL;
            warnCut();
        }
    }

    void resplit(const Candidate &c, bool stored) {
        setStart(c, stored);
        uint64_t dataAt = c.header + kHeaderBytes;
        if (stored) {
            found_.asFound.assign(b_, b_ + dataAt);
            r_.presentedDataOffset = dataAt;
            found_.foundIsStored = false;
        } else {
            presentFrom(found_, b_, kept_, c.header, dataAt);
        }
        r_.runsSplit = resplitStream(b_, kept_, dataAt, found_.asFound);
        if (c.stream.end < kept_)
            found_.asFound.insert(found_.asFound.end(), b_ + c.stream.end, b_ + kept_);
        r_.packing = MPF_PACKING_ONE_STREAM;
        r_.verdict = MPF_VERDICT_CONVERT;
        addNote(
            "re-split " + std::to_string(r_.runsSplit) +
            " runs at the line ends: the picture was packed as one stream (runs crossed the line end in " +
            std::to_string(c.lines.linesCrossing) + " of 720 lines)");
        noteMacBinaryType();
        finishPresented(c.stream.whole ? c.stream.end : count_);
    }

    void noteMacBinaryType() {
        if (!macBinaryOfType_.empty() && !typeNoted_)
            addNote(macBinaryOfType_ + ": its data fork holds a MacPaint picture");
    }

    // Reads what is presented as the module will, for the record.
    void finishPresented(uint64_t dataEndInFile) {
        uint64_t presentedCount = 0;
        const uint8_t *presented = mpfPresentedBytes(&found_, MPF_PRESENT_AS_FOUND, &presentedCount);
        r_.presentedBytes = presentedCount;
        LineScan shown = scanPerLine(presented, presentedCount, r_.presentedDataOffset);
        r_.linesCrossingPresented = shown.linesCrossing;
        r_.cutLine = shown.cutLine;
        r_.end = shown.cutLine == 0                    ? MPF_END_WHOLE
                 : shown.cutLine == 1 && noDataBytes() ? MPF_END_EMPTY
                                                       : MPF_END_CUT;
        r_.dataEndOffset = shown.cutLine ? count_ : dataEndInFile;
        r_.trailingBytes = count_ - r_.dataEndOffset;
        // A picture found is no other format, whatever its first bytes said.
        if (r_.verdict == MPF_VERDICT_REFUSE)
            copyText(r_.otherFormat, sizeof r_.otherFormat, otherFormat_);
    }

    bool noDataBytes() const { return count_ <= r_.dataOffset; }

    void warnCut() {
        if (count_ == 0)
            return warn("the file is empty: there is no picture in it");
        if (noDataBytes())
            return warn("the file ends with its header (" + std::to_string(count_) +
                        " bytes): there is no picture data in it, so all 720 lines come out black");
        // A start or a re-split chosen on part of a picture is less sure.
        bool repaired = r_.start != MPF_START_AS_STORED && r_.start != MPF_START_NONE;
        warn("the file is cut: its data end in line " + std::to_string(r_.cutLine) + " of 720, after " +
             std::to_string(count_) + " bytes, so lines " + std::to_string(r_.cutLine) +
             " to 720 come out black" +
             (repaired || r_.packing == MPF_PACKING_ONE_STREAM
                  ? "; the start was chosen on the lines before, so if the picture looks wrong, try the file "
                    "as "
                    "stored (--as-stored)"
                  : ""));
    }

    void warn(const std::string &text) { found_.warnings.push_back(text); }

    void refuse(const Candidate &stored) {
        setStart(stored, true);
        r_.start = MPF_START_NONE;
        found_.startReason = "not a MacPaint picture: as stored, by the module's own rule";
        r_.presentedDataOffset = stored.header + kHeaderBytes;
        r_.packing = MPF_PACKING_NONE;
        r_.verdict = MPF_VERDICT_REFUSE;
        finishPresented(stored.lines.end);
    }

    // No start reads cleanly: presented as stored, saying why the picture
    // is likely wrong.
    void asStoredUnclean(const Candidate &stored) {
        setStart(stored, true);
        r_.presentedDataOffset = stored.header + kHeaderBytes;
        uint32_t crossing = stored.lines.linesCrossing;
        r_.verdict = partial_ && crossing == 0 ? MPF_VERDICT_CONVERT : MPF_VERDICT_DOUBTFUL;
        finishPresented(stored.lines.end);
        if (crossing == 0) {
            // Too short to show what it is.
            r_.packing = MPF_PACKING_PER_LINE;
            if (!partial_)
                warnCut();
            return;
        }
        r_.start = MPF_START_NONE;
        found_.startReason = "no start reads cleanly: as stored, by the module's own rule";
        std::string where = " (" + lineList(stored.lines) + ")";
        if (crossing < kOneStreamLeastLines) {
            r_.packing = MPF_PACKING_DAMAGED;
            warn("runs cross the line end in " + std::to_string(crossing) +
                 (crossing == 1 ? " line" : " lines") + where +
                 " of otherwise clean data: the file is likely damaged there, and the lines after may "
                 "be shifted; it is handed over as stored, since no other reading fits");
        } else {
            r_.packing = MPF_PACKING_NONE;
            std::string streamCut = stored.stream.whole ? "" : ", and read as one stream it is cut";
            warn("runs cross the line end in " + std::to_string(crossing) +
                 " of 720 lines and no start reads cleanly line by line" + streamCut +
                 ": likely not a MacPaint picture, or one packed as one stream and damaged or cut; it is "
                 "handed "
                 "over as stored");
        }
        if (r_.end == MPF_END_CUT && !partial_)
            warnCut();
    }

    MpfFound &found_;
    MpfRecord &r_;
    const uint8_t *b_ = nullptr;
    uint64_t count_ = 0;
    uint64_t kept_ = 0;
    bool partial_ = false;
    bool byte65IsP_ = false;
    std::string otherFormat_;
    std::string macBinaryOfType_;
    bool typeNoted_ = false; // the note names the MacBinary type already
};

} // namespace

} // namespace mpf

MpfFound *mpfFind(const void *bytes, uint64_t count, uint32_t flags) {
    static const uint8_t kNone = 0;
    if (!bytes)
        count = 0;
    try {
        auto *found = new MpfFound;
        mpf::Finder(*found, count ? static_cast<const uint8_t *>(bytes) : &kNone, count, flags).run();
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
