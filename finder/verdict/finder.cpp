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
#include "escaped.h"
#include "found.h"
#include "line_ends.h"
#include "macbinary.h"
#include "packed_scan.h"
#include "signatures.h"
#include "start_search.h"
#include "wording.h"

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
// The same judged as a share of the lines read, so that a short or cut file
// is judged as fairly as a whole one: one line in ten crossing, or more, is
// not damage to a line-by-line picture.
constexpr uint32_t kDamagedMostTenths = 1;

// The header's last 204 bytes, which writers leave zero: most of them zero
// is a header's shape.
constexpr uint64_t kHeaderTailAt = 308;
constexpr uint32_t kHeaderTailLeastZeros = 150;

// Marks plain enough to call a picture that reads cleanly damaged: no byte
// with its top bit set in this many bytes of data, or this many of one line
// end and none of the other.
constexpr uint64_t kPlainMarkBytes = 1024;
constexpr uint64_t kPlainLineEnds = 32;
// Every CR with an LF after it this many times is a transfer's mark.
constexpr uint64_t kLeastLineEndMarks = 3;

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
    // The reading as one stream, made when first asked: a clean reading
    // line by line settles most files without it.
    const StreamScan &stream() const {
        if (!streamRead_) {
            stream_ = scanStream(bytes_, count_, header + kHeaderBytes);
            streamRead_ = true;
        }
        return stream_;
    }
    const uint8_t *bytes_ = nullptr;
    uint64_t count_ = 0;
    mutable StreamScan stream_;
    mutable bool streamRead_ = false;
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
        decide();
        finishAnswer();
    }

  private:
    void decide() {
        gatherEvidence();
        Candidate stored = candidateAt(byte65IsP_ ? kMacBinaryBytes : 0);
        r_.storedDataOffset = stored.header + kHeaderBytes;
        r_.linesCrossingStored = stored.lines.linesCrossing;
        memcpy(r_.firstCrossingLines, stored.lines.firstCrossing, sizeof r_.firstCrossingLines);
        r_.count0x80Runs = stored.lines.count0x80Runs;
        a_.linesCrossing = stored.lines.linesCrossing;
        markedAt_ = stored.header;

        // A data fork that says it is another format is that format, whatever
        // its zeros read as.
        if (!forkFormat_.empty()) {
            why_ = macBinaryOfType_.empty() ? MPF_WHY_OTHER_FORMAT : MPF_WHY_OTHER_TYPE;
            return refuse(stored);
        }
        if (stored.readsWhole())
            return perLine(stored, true);
        // The other start is read only when the module's own does not read whole.
        Candidate other = candidateAt(byte65IsP_ ? 0 : kMacBinaryBytes);
        if (other.readsWhole())
            return perLine(other, false);
        // Not one line's data at either start: nothing to show, not a black picture.
        if (!partial_ && stored.lines.cutLine == 1 && other.lines.cutLine == 1 &&
            stored.lines.linesCrossing == 0 && other.lines.linesCrossing == 0) {
            why_ = otherFormatKnown_ ? MPF_WHY_OTHER_FORMAT : MPF_WHY_NO_DATA;
            return refuse(stored);
        }
        if (!partial_) {
            // A stream that ends exactly with its content is a one-stream
            // picture: no displaced start could read so.
            if (otherFormat_.empty() && exactStream(stored))
                return resplit(stored, true);
            if (otherFormat_.empty() && exactStream(other))
                return resplit(other, false);
            // A file far larger than a picture is no displaced one.
            DisplacedStart displaced =
                count_ <= kFarLargerBytes ? findDisplacedStart(b_, kept_) : DisplacedStart{};
            if (displaced.found)
                return fromDisplaced(displaced);
            if (undoLineEnds(stored))
                return;
        }
        // While bytes arrive, the module's own start keeps its first clean
        // line; another start needs as much evidence as in a cut file.
        if (stored.readsCut(partial_ ? 1 : kCutEvidenceLines))
            return perLine(stored, true);
        if (other.readsCut(kCutEvidenceLines))
            return perLine(other, false);
        // Arriving behind a prefix: a start whose lines read cleanly so far.
        if (partial_ && count_ <= kFarLargerBytes) {
            DisplacedStart displaced = findDisplacedStart(b_, kept_, true);
            if (displaced.found)
                return fromDisplaced(displaced);
        }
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
        if (otherFormat_.empty() && !partial_ && count_ <= kFarLargerBytes && namedDamage(stored) == 0 &&
            !readsAsPicture(stored) && !readsAsPicture(other))
            otherFormat_ = "a file whose data read as MacPaint neither line by line nor as one stream";
        if (!otherFormat_.empty() || (!partial_ && count_ > kFarLargerBytes)) {
            if (otherFormat_.empty())
                otherFormat_ =
                    "a file far larger than any MacPaint picture could be, whose data do not read as one";
            if (count_ > kFarLargerBytes && !partial_ && why_ == MPF_WHY_NOT_MACPAINT)
                why_ = MPF_WHY_TOO_LARGE;
            if (!macBinaryOfType_.empty() && why_ == MPF_WHY_NOT_MACPAINT)
                why_ = MPF_WHY_OTHER_TYPE;
            else if (otherFormatKnown_ && why_ == MPF_WHY_NOT_MACPAINT)
                why_ = MPF_WHY_OTHER_FORMAT;
            return refuse(stored);
        }
        return asStoredUnclean(stored);
    }

    void gatherEvidence() {
        r_.recordBytes = sizeof(MpfRecord);
        r_.fileBytes = count_;
        byte65IsP_ = kept_ > kTypeAt && b_[kTypeAt] == 'P';
        otherFormat_ = otherFormatOf(b_, static_cast<size_t>(kept_));
        otherFormatKnown_ = !otherFormat_.empty();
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
        if (!inside.empty() && inside.compare(0, 11, "a text file") != 0)
            forkFormat_ = file + " holding " + inside;
    }

    Candidate candidateAt(uint64_t header) const {
        Candidate c;
        c.header = header;
        c.lines = scanPerLine(b_, kept_, header + kHeaderBytes);
        c.bytes_ = b_;
        c.count_ = kept_;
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
        uint64_t gap = c.stream().end <= end ? end - c.stream().end : kKeptMostBytes;
        return gap * 2 + (c.stream().exact ? 0 : 1);
    }

    bool oneStream(const Candidate &c) const {
        if (c.lines.linesCrossing < kOneStreamLeastLines || !writerSigns(c))
            return false;
        bool exactEnd = c.stream().whole && c.stream().exact && c.stream().end <= contentEnd(c) &&
                        contentEnd(c) - c.stream().end <= kHeaderBytes;
        if (!exactEnd && transferMarked())
            return false;
        // While the bytes arrive, a stream not yet complete is no evidence
        // against it: the crossings decide.
        if (partial_ && !c.stream().whole)
            return true;
        if (!c.stream().whole)
            return false;
        uint64_t end = contentEnd(c);
        return c.stream().end <= end && end - c.stream().end <= kStreamSlackBytes;
    }

    bool transferMarked() const {
        if (marked_ < 0) {
            Candidate at;
            at.header = markedAt_;
            marked_ = (namedDamage(at) & ~MPF_DAMAGE_CRLF_TO_LF) != 0 ? 1 : 0;
        }
        return marked_ == 1;
    }

    bool exactStream(const Candidate &c) const {
        return c.stream().exact && c.stream().end == contentEnd(c) && oneStream(c);
    }

    // Random bytes read as a stream too, and end near enough to the file's
    // end often enough. A stream counts only with a sign of a writer behind
    // it: runs joined as a packer joins them, or a last run that ends with
    // the picture at the content's very end. (A zero header is no such sign:
    // noise behind one is still noise.)
    bool writerSigns(const Candidate &c) const {
        // Noise of repeats alone (every byte's top bit set) joins no literals
        // either: a packer's runs count only behind a header's shape.
        if (c.stream().packerLike() && headerShape(c.header))
            return true;
        uint64_t end = contentEnd(c);
        return c.stream().exact && c.stream().end <= end && end - c.stream().end <= kHeaderBytes;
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

    std::string prefixKind(uint64_t length = kMacBinaryBytes) const {
        bool zeros = true, text = length > 0;
        for (uint64_t i = 0; i < length && i < kept_; i++) {
            uint8_t c = b_[i];
            text = text && ((c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r');
        }
        for (uint64_t i = 0; i < length && i < kept_; i++)
            zeros = zeros && b_[i] == 0;
        if (zeros)
            return "zero bytes";
        if (kept_ >= 2 && b_[0] == 'M' && b_[1] == 'Z')
            return "a DOS program";
        if (text)
            return "text";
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
        evidence_ = c.lines.cutLine != 0 ? MPF_EVIDENCE_CUT_LINES
                    : stored             ? MPF_EVIDENCE_AS_STORED
                                         : MPF_EVIDENCE_CLEAN;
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
        if (r_.end == MPF_END_WHOLE) {
            noteAppended(contentEnd(c), c.lines.end, r_.macBinaryVersion != 0 ? 0 : kept_);
            if (!partial_ && markedInsertions())
                return;
            markChangedBytes();
        }
    }

    // Every CR followed by an LF (or every LF after a CR), a few times over:
    // a text-mode transfer's mark, which a picture's bytes make by chance
    // almost never. Runs can fall in step again after the bytes put in, so
    // a clean reading is no proof against it: the undoing is tried, and
    // without proof the picture is called damaged. True when undone.
    bool markedInsertions() {
        uint32_t damage = everyFollowedBy(0x0D, 0x0A, 1)    ? MPF_DAMAGE_CR_TO_CRLF
                          : everyFollowedBy(0x0A, 0x0D, -1) ? MPF_DAMAGE_LF_TO_CRLF
                                                            : 0;
        if (damage == 0)
            return false;
        if (count_ == kept_) {
            MpfRecord kept = r_;
            std::string note = found_.note;
            if (presentUndone(damage, damage == MPF_DAMAGE_CR_TO_CRLF ? undoCrToCrlf(b_, kept_)
                                                                      : undoLfToCrlf(b_, kept_)))
                return true;
            r_ = kept;
            found_.note = note;
        }
        damage_ |= damage;
        r_.verdict = MPF_VERDICT_DOUBTFUL;
        warn(std::string(mpfDamageText(damage)) +
             ": the data still read cleanly, but no undoing of it reads so, so the picture is likely wrong");
        return false;
    }

    // Each `byte` has `next` beside it (after it, or before it with -1),
    // and there are at least kLeastMarks of them; stops at the first lone one.
    bool everyFollowedBy(uint8_t byte, uint8_t next, int side) const {
        uint64_t found = 0;
        const uint8_t *first = firstOf(byte);
        if (!first)
            return false;
        for (const uint8_t *at = first, *end = b_ + kept_;;) {
            const void *hit = memchr(at, byte, static_cast<size_t>(end - at));
            if (!hit)
                return found >= kLeastLineEndMarks;
            const uint8_t *p = static_cast<const uint8_t *>(hit);
            bool paired = side > 0 ? p + 1 < end && p[1] == next : p > b_ && p[-1] == next;
            if (!paired)
                return false;
            found++;
            at = p + 1;
        }
    }

    // A 7-bit channel, and a transfer that swaps CR and LF, change picture
    // bytes and leave the runs' counts alone often enough: the data still
    // read cleanly. Their marks must then be plain: no byte at all with the
    // top bit set in a kilobyte and more; dozens of one line end and none
    // of the other.
    // Each test stops at its first sign against the damage, which in a
    // well-formed file comes within its first bytes.
    uint32_t plainChanges() const {
        // The data first: a picture's first runs have a byte with the top
        // bit set more often than its header does.
        bool high = false;
        for (uint64_t i = r_.dataOffset; i < kept_ && !high; i++)
            high = b_[i] >= 0x80;
        for (uint64_t i = 0; i < r_.dataOffset && i < kept_ && !high; i++)
            high = b_[i] >= 0x80;
        uint32_t damage = 0;
        if (!high && kept_ >= kHeaderBytes + kPlainMarkBytes)
            damage = MPF_DAMAGE_SEVEN_BIT;
        else if (firstOf(0x0A) == nullptr)
            damage = firstOf(0x0D) != nullptr && atLeast(0x0D, kPlainLineEnds) ? MPF_DAMAGE_LF_TO_CR : 0;
        else if (firstOf(0x0D) == nullptr)
            damage = atLeast(0x0A, kPlainLineEnds) ? MPF_DAMAGE_CR_TO_LF : 0;
        return damage;
    }

    void markChangedBytes() {
        if (partial_)
            return;
        uint32_t damage = plainChanges();
        if (damage == 0)
            return;
        damage_ |= damage;
        r_.verdict = MPF_VERDICT_DOUBTFUL;
        warn(std::string(mpfDamageText(damage)) +
             ": the data still read cleanly, but what changed are picture bytes, so the picture is likely "
             "wrong");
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
        if (c.stream().end < kept_)
            found_.asFound.insert(found_.asFound.end(), b_ + c.stream().end, b_ + kept_);
        r_.packing = MPF_PACKING_ONE_STREAM;
        r_.verdict = MPF_VERDICT_CONVERT;
        evidence_ = MPF_EVIDENCE_STREAM;
        // A damaged line-by-line picture can read as one stream, even to
        // its very end: with a transfer's marks on the bytes it is doubtful.
        uint32_t marked = partial_                          ? 0
                          : everyFollowedBy(0x0D, 0x0A, 1)  ? MPF_DAMAGE_CR_TO_CRLF
                          : everyFollowedBy(0x0A, 0x0D, -1) ? MPF_DAMAGE_LF_TO_CRLF
                                                            : plainChanges();
        if (marked != 0) {
            damage_ |= marked;
            r_.verdict = MPF_VERDICT_DOUBTFUL;
            warn(std::string(mpfDamageText(marked)) +
                 ": the data read as one stream all the same, but the picture is likely wrong");
        }
        addNote(
            "re-split " + std::to_string(r_.runsSplit) +
            " runs at the line ends: the picture was packed as one stream (runs crossed the line end in " +
            std::to_string(c.lines.linesCrossing) + " of 720 lines)");
        noteMacBinaryType();
        finishPresented(c.stream().whole ? c.stream().end : count_);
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
                  ? "; the start was chosen on the lines before, so the picture may be wrong, and the "
                    "module's own reading of the file as stored may be the right one"
                  : ""));
    }

    void warn(const std::string &text) { found_.warnings.push_back(text); }

    void refuse(const Candidate &stored) {
        if (!forkFormat_.empty())
            otherFormat_ = forkFormat_;
        if (why_ == MPF_WHY_NO_DATA)
            otherFormat_.clear();
        setStart(stored, true);
        r_.start = MPF_START_NONE;
        found_.startReason = "not a MacPaint picture: as stored, by the module's own rule";
        r_.presentedDataOffset = stored.header + kHeaderBytes;
        r_.packing = MPF_PACKING_NONE;
        r_.verdict = MPF_VERDICT_REFUSE;
        evidence_ = MPF_EVIDENCE_NONE;
        finishPresented(stored.lines.end);
    }

    // No start reads cleanly: presented as stored, saying why the picture
    // is likely wrong.
    // Damage that the bytes' marks name, when they still have a header's
    // shape: a text-mode transfer or a 7-bit channel. 0 when none.
    uint32_t namedDamage(const Candidate &c) const {
        if (!headerShape(c.header))
            return 0;
        if (looksSevenBit(marks()))
            return MPF_DAMAGE_SEVEN_BIT;
        if (looksCrToCrlf(marks()))
            return MPF_DAMAGE_CR_TO_CRLF;
        if (looksLfToCrlf(marks()))
            return MPF_DAMAGE_LF_TO_CRLF;
        if (looksLfToCr(marks()))
            return MPF_DAMAGE_LF_TO_CR;
        if (looksCrToLf(marks()))
            return MPF_DAMAGE_CR_TO_LF;
        // No CR LF pair is a mark only where bytes like these would hold
        // a few by chance.
        if (looksCrlfToLf(marks()) && marks().cr * marks().lf >= 3 * marks().sampled)
            return MPF_DAMAGE_CRLF_TO_LF;
        return 0;
    }

    // A version word below 4, or the header's tail mostly zero.
    bool headerShape(uint64_t header) const {
        if (kept_ < header + kHeaderBytes)
            return false;
        const uint8_t *h = b_ + header;
        if (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] < 4)
            return true;
        uint32_t zeros = 0;
        for (uint64_t i = kHeaderTailAt; i < kHeaderBytes; i++)
            zeros += h[i] == 0;
        return zeros >= kHeaderTailLeastZeros;
    }

    // No start reads cleanly: presented as stored, with the damage named,
    // when the bytes are a damaged picture; refused when they are none.
    void asStoredUnclean(const Candidate &stored) {
        uint32_t crossing = stored.lines.linesCrossing;
        uint32_t read = stored.wholeLines();
        bool few = uint64_t{crossing} * 10 < uint64_t{read} * kDamagedMostTenths;
        uint32_t named = few ? 0 : namedDamage(stored);
        // A one-stream picture cut short: a packer's signs, and no end yet.
        bool cutStream = !few && !stored.stream().whole && stored.stream().runs >= kCutEvidenceLines &&
                         stored.stream().packerLike() && headerShape(stored.header);
        if (crossing > 0 && !few && named == 0 && !cutStream) {
            why_ = MPF_WHY_NOT_MACPAINT;
            return refuse(stored);
        }
        setStart(stored, true);
        r_.presentedDataOffset = stored.header + kHeaderBytes;
        r_.verdict = partial_ && crossing == 0 ? MPF_VERDICT_CONVERT : MPF_VERDICT_DOUBTFUL;
        evidence_ = MPF_EVIDENCE_NONE;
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
        if (few) {
            r_.packing = MPF_PACKING_DAMAGED;
            damage_ |= MPF_DAMAGE_CROSSINGS;
            warn("runs cross the line end in " + std::to_string(crossing) +
                 (crossing == 1 ? " line" : " lines") + where +
                 " of otherwise clean data: the file is likely damaged there, and the lines after may "
                 "be shifted; it is presented as stored, since no other reading fits");
        } else {
            r_.packing = MPF_PACKING_NONE;
            damage_ |= named != 0 ? named : MPF_DAMAGE_CUT;
            warn(std::string(named != 0 ? mpfDamageText(named)
                                        : "the data end inside a picture packed as one stream") +
                 ": runs cross the line end in " + std::to_string(crossing) + " of " + std::to_string(read) +
                 " lines read, and no undoing of it reads cleanly; the picture is presented as stored and is "
                 "likely wrong");
        }
        if (r_.end == MPF_END_CUT && !partial_)
            warnCut();
    }

    // The picture behind a prefix of any length, or behind a MacBinary
    // header that follows one.
    void fromDisplaced(const DisplacedStart &d) {
        Candidate c = candidateAt(d.header);
        uint64_t prefix = d.macBinary ? d.header - kMacBinaryBytes : d.header;
        r_.headerOffset = d.header;
        r_.dataOffset = d.header + kHeaderBytes;
        r_.hasHeaderVersion = 1;
        r_.headerVersion = be32(b_ + d.header);
        r_.start = d.macBinary ? MPF_START_MACBINARY : MPF_START_PREFIX;
        a_.prefixBytes = prefix;
        evidence_ = MPF_EVIDENCE_CLEAN;
        std::string what = prefixKind(prefix);
        std::string skipped = "a " + std::to_string(prefix) + "-byte prefix (" + what + ")" +
                              (d.macBinary ? " and the MacBinary header after it" : "");
        found_.startReason = "after " + skipped + ": the only start that reads cleanly to 720 lines";
        addNote("skipped " + skipped);
        presentFrom(found_, b_, kept_, d.header, kept_);
        r_.packing = MPF_PACKING_PER_LINE;
        r_.verdict = MPF_VERDICT_CONVERT;
        finishPresented(c.lines.end);
        noteAppended(d.contentEnd, c.lines.end, d.macBinary ? d.header - kMacBinaryBytes : kept_);
    }

    // Data after the picture that no writer puts there: not zero padding,
    // not a MacBinary resource fork. The picture itself is whole.
    void noteAppended(uint64_t contentEnd, uint64_t dataEnd, uint64_t macBinaryAt) {
        uint64_t from = dataEnd;
        if (macBinaryAt < kept_) {
            MacBinary mb = readMacBinary(b_ + macBinaryAt, static_cast<size_t>(kept_ - macBinaryAt));
            if (mb.version != 0)
                from = macBinaryAt + kMacBinaryBytes + (uint64_t{mb.dataForkBytes} + 127) / 128 * 128 +
                       (uint64_t{mb.resourceForkBytes} + 127) / 128 * 128;
        }
        (void)contentEnd;
        if (from >= count_)
            return;
        bool zeros = true;
        for (uint64_t i = from; i < kept_ && zeros; i++)
            zeros = b_[i] == 0;
        if (zeros && count_ == kept_)
            return;
        damage_ |= MPF_DAMAGE_APPENDED;
        a_.appendedBytes = count_ - from;
        addNote(std::to_string(count_ - from) + " bytes of other data follow the picture, which is whole");
    }

    // A line-end conversion undone, on proof: the undone data read cleanly
    // to exactly 720 lines and end where the file ends.
    bool undoLineEnds(const Candidate &stored) {
        if (count_ != kept_ || !headerShape(stored.header))
            return false;
        if (looksCrToCrlf(marks()) && presentUndone(MPF_DAMAGE_CR_TO_CRLF, undoCrToCrlf(b_, kept_)))
            return true;
        if (looksLfToCrlf(marks()) && presentUndone(MPF_DAMAGE_LF_TO_CRLF, undoLfToCrlf(b_, kept_)))
            return true;
        std::vector<uint8_t> undone;
        if (looksCrlfToLf(marks()) && undoCrlfToLf(b_, kept_, byte65IsP_ ? kMacBinaryBytes : 0, undone) &&
            presentUndone(MPF_DAMAGE_CRLF_TO_LF, std::move(undone)))
            return true;
        return false;
    }

    bool presentUndone(uint32_t damage, std::vector<uint8_t> undone) {
        if (undone.size() == kept_ || undone.size() > kKeptMostBytes)
            return false;
        uint64_t size = undone.size();
        uint64_t header = size > kTypeAt && undone[kTypeAt] == 'P' ? kMacBinaryBytes : 0;
        LineScan scan = scanPerLine(undone.data(), size, header + kHeaderBytes);
        if (!scan.clean())
            return false;
        bool ends = scan.end == size;
        if (!ends && header != 0) {
            MacBinary mb = readMacBinary(undone.data(), static_cast<size_t>(size));
            ends = mb.version != 0 && scan.end == kMacBinaryBytes + mb.dataForkBytes;
        }
        if (!ends)
            return false;
        found_.asFound = std::move(undone);
        found_.foundIsStored = false;
        r_.synthesizedHeader = 0;
        r_.start = MPF_START_AS_STORED;
        r_.headerOffset = header;
        r_.dataOffset = header + kHeaderBytes;
        r_.presentedDataOffset = header + kHeaderBytes;
        r_.hasHeaderVersion = 1;
        r_.headerVersion = be32(found_.asFound.data() + header);
        r_.packing = MPF_PACKING_PER_LINE;
        r_.verdict = MPF_VERDICT_CONVERT;
        found_.startReason = "the module's own rule, in the bytes with the conversion undone";
        damage_ |= damage;
        repaired_ |= damage;
        evidence_ = MPF_EVIDENCE_UNDONE;
        addNote(std::string("undid the damage: ") + mpfDamageText(damage) +
                "; undone, the data read cleanly to exactly 720 lines and end with the file");
        finishPresented(scan.end);
        // The undone data end with the file (or its MacBinary data fork):
        // in the file as given, what follows them is as long as it is there.
        uint64_t after = size - scan.end;
        r_.dataEndOffset = count_ >= after ? count_ - after : 0;
        r_.trailingBytes = count_ - r_.dataEndOffset;
        return true;
    }

    // The first CR or LF of what is kept, looked for once.
    const uint8_t *firstOf(uint8_t byte) const {
        int i = byte == 0x0D ? 0 : 1;
        if (!firstSought_[i]) {
            first_[i] = static_cast<const uint8_t *>(memchr(b_, byte, static_cast<size_t>(kept_)));
            firstSought_[i] = true;
        }
        return first_[i];
    }

    bool atLeast(uint8_t byte, uint64_t least) const {
        uint64_t found = 0;
        for (const uint8_t *at = b_, *end = b_ + kept_; found < least;) {
            const void *next = memchr(at, byte, static_cast<size_t>(end - at));
            if (!next)
                return false;
            at = static_cast<const uint8_t *>(next) + 1;
            found++;
        }
        return true;
    }

    // The line-end marks of the whole of what is kept, counted when first asked.
    const LineEndMarks &marks() const {
        if (!marksCounted_) {
            marks_ = lineEndMarksOf(b_, kept_);
            marksCounted_ = true;
        }
        return marks_;
    }

    void finishAnswer() {
        MpfAnswer &a = a_;
        a.answerBytes = sizeof(MpfAnswer);
        a.fileBytes = count_;
        a.partial = partial_ ? 1 : 0;
        a.start = r_.start;
        a.headerOffset = r_.headerOffset;
        a.dataOffset = r_.dataOffset;
        a.dataEnd = r_.dataEndOffset;
        a.macBinaryVersion = r_.macBinaryVersion;
        if (r_.start == MPF_START_PREFIX && a.prefixBytes == 0)
            a.prefixBytes = r_.headerOffset;
        bool refused = r_.verdict == MPF_VERDICT_REFUSE;
        if (!refused && r_.end == MPF_END_CUT && !partial_) {
            damage_ |= MPF_DAMAGE_CUT;
            a.cutLine = r_.cutLine;
        }
        a.linesRead = r_.end == MPF_END_CUT ? r_.cutLine - 1 : r_.end == MPF_END_EMPTY ? 0 : kLines;
        a.answer = refused ? MPF_ANSWER_NONE : MPF_ANSWER_PICTURE;
        a.why = refused ? why_ : MPF_WHY_NONE;
        a.quality = refused || r_.verdict == MPF_VERDICT_DOUBTFUL ? MPF_QUALITY_DAMAGED : MPF_QUALITY_WHOLE;
        a.damage = damage_;
        a.repaired = repaired_;
        a.evidence = evidence_;
        found_.answer = a;
        found_.formatName =
            refused && (why_ == MPF_WHY_OTHER_FORMAT || why_ == MPF_WHY_OTHER_TYPE) ? otherFormat_ : "";
    }

    MpfFound &found_;
    MpfRecord &r_;
    const uint8_t *b_ = nullptr;
    uint64_t count_ = 0;
    uint64_t kept_ = 0;
    bool partial_ = false;
    bool byte65IsP_ = false;
    std::string otherFormat_;
    bool otherFormatKnown_ = false; // by a signature, not by a reading
    std::string forkFormat_;        // what a MacBinary data fork says it is, when not text
    std::string macBinaryOfType_;
    mutable LineEndMarks marks_;
    mutable const uint8_t *first_[2] = {nullptr, nullptr}; // the first CR and LF
    mutable bool firstSought_[2] = {false, false};
    mutable bool marksCounted_ = false;
    mutable int marked_ = -1; // the bytes bear a transfer's marks: 1, 0, or not yet weighed
    uint64_t markedAt_ = 0;   // the header whose shape the marks are weighed with
    MpfAnswer a_{};
    uint32_t why_ = MPF_WHY_NOT_MACPAINT;
    uint32_t damage_ = 0;
    uint32_t repaired_ = 0;
    uint32_t evidence_ = MPF_EVIDENCE_AS_STORED;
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
