// SPDX-License-Identifier: MIT
// The structure-aware mutator: that it reads the packed lines right, that
// each kind of mutation changes what it says (and only the part it says),
// and that what it makes always fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "protocol_input.h"
#include "protocol_mutator.h"

namespace pi = protocol_input;
using protocol_mutator::Kind;
using protocol_mutator::Layout;
using protocol_mutator::Mutator;
using protocol_mutator::parseFile;

namespace {

// Applies one kind of mutation at a time to named corpus inputs, over a range of fixed seeds, and
// reads the result back with parseFile() or walkScript(). Each round starts from a fresh copy of
// the original parts and a Mutator built from the seed, so a failing seed can be rerun alone. What
// must hold for every seed is asserted inside the loop; what a mutation must reach at least once
// is gathered in sets and flags and checked after it. Those later checks depend on the random
// draws, so a mutation that draws more or fewer numbers shifts which seed reaches which case. The
// last tests run whole mutate() and crossOver() calls on joined inputs.
std::vector<uint8_t> corpusInput(const char *name) {
    std::ifstream in(std::filesystem::path(MACPAINT_FUZZ_CORPUS) / name, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

pi::Parts corpusParts(const char *name) {
    std::vector<uint8_t> bytes = corpusInput(name);
    return pi::split(bytes.data(), bytes.size());
}

// 640 is the 128-byte MacBinary header and the 512 bytes that every file has. Byte 65 alone tells
// parseFile() which of the two it is reading.
std::vector<uint8_t> header(bool macBinary) {
    std::vector<uint8_t> file(macBinary ? 640 : 512, 0);
    if (macBinary)
        file[65] = 'P';
    return file;
}

void append(std::vector<uint8_t> &v, std::initializer_list<uint8_t> bytes) {
    v.insert(v.end(), bytes.begin(), bytes.end());
}

// `end` is exclusive. The line must come from a layout of this same file, or its offsets could lie
// past the end.
std::vector<uint8_t> lineBytes(const std::vector<uint8_t> &file, const protocol_mutator::Line &line) {
    return std::vector<uint8_t>(file.begin() + line.offset, file.begin() + line.end);
}

TEST(ProtocolMutator, ParseFindsLinesAndRuns) {
    for (bool macBinary : {false, true}) {
        SCOPED_TRACE(macBinary ? "MacBinary" : "plain");
        std::vector<uint8_t> file = header(macBinary);
        uint32_t start = static_cast<uint32_t>(file.size());
        // A count byte below 128 announces its value plus 1 literal bytes, one from 128 up 257
        // minus its value in copies: 0xB9 is 185 and gives 72, 0x46 is 70 and gives 71. Here 0x80
        // is a run of 129, not the no-op it is in standard PackBits.
        append(file, {0xB9, 0x11}); // 72 copies
        append(file, {0x80, 0x22}); // 129 copies: runs on past the line end
        append(file, {0x46});       // a literal of 71...
        file.resize(file.size() + 71, 0x33);
        append(file, {0xFF, 0x44});       // ...and 2 copies, one past the end
        append(file, {0x02, 0x55, 0x66}); // cut inside a literal of 3
        Layout layout = parseFile(file);
        EXPECT_EQ(macBinary, layout.macBinary);
        EXPECT_EQ(start, layout.dataStart);
        ASSERT_EQ(4u, layout.lines.size());
        EXPECT_EQ(start, layout.lines[0].offset);
        EXPECT_EQ(start + 2, layout.lines[1].offset);
        // The 57 bytes that the run of 129 produces past byte 72 are dropped, not carried over, so
        // the third line starts right behind that run's two bytes.
        EXPECT_EQ(start + 4, layout.lines[2].offset);
        // The literal takes 1 + 71 = 72 bytes and the run after it 2.
        EXPECT_EQ(start + 4 + 72 + 2, layout.lines[3].offset);
        EXPECT_TRUE(layout.lines[2].complete);
        EXPECT_FALSE(layout.lines[3].complete);
        // Runs are numbered through the whole file: 0 and 1 are the first two lines, 2 and 3 the
        // third line, and 4 the literal that is cut off.
        ASSERT_EQ(5u, layout.runs.size());
        EXPECT_EQ(129, layout.runs[1].outLength);
        EXPECT_EQ(2u, layout.lines[2].runCount);
        EXPECT_EQ(71, layout.runs[3].outStart);
        EXPECT_EQ(2, layout.runs[3].outLength);
        EXPECT_TRUE(layout.runs[4].literal);
        EXPECT_FALSE(layout.runs[4].complete);
    }
}

// A resized run ends at 72, at 71 (another run then finishes the line), or
// past 72 as far as a run reaches; the lines after it keep their bytes.
TEST(ProtocolMutator, RunEndMovesRunsAroundTheLineEnd) {
    pi::Parts original = corpusParts("fixture_text");
    Layout before = parseFile(original.file);
    std::set<int> lastRunEnds;
    bool endedBefore = false;
    for (uint64_t seed = 1; seed <= 600; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::RunEnd, parts));
        Layout after = parseFile(parts.file);
        ASSERT_EQ(before.lines.size(), after.lines.size());
        size_t changed = 0;
        // Lines are compared by index and not by file offset, because a resized run can move every
        // line behind it. The search stops at the first line that differs; the loop further down
        // then requires all later lines to be unchanged.
        while (changed < before.lines.size() &&
               lineBytes(original.file, before.lines[changed]) == lineBytes(parts.file, after.lines[changed]))
            changed++;
        ASSERT_LT(changed, before.lines.size()) << "seed " << seed;
        for (size_t i = changed + 1; i < before.lines.size(); i++)
            ASSERT_EQ(lineBytes(original.file, before.lines[i]), lineBytes(parts.file, after.lines[i]))
                << "seed " << seed << ", line " << i;
        const protocol_mutator::Line &line = after.lines[changed];
        const protocol_mutator::Run &last = after.runs[line.firstRun + line.runCount - 1];
        lastRunEnds.insert(last.outStart + last.outLength);
        // The last run is left out: an end at 71 counts only when another run follows it to finish
        // the line.
        for (uint32_t r = line.firstRun; r + 1 < line.firstRun + line.runCount; r++)
            if (after.runs[r].outStart + after.runs[r].outLength == 71)
                endedBefore = true;
        EXPECT_EQ(original.script, parts.script);
    }
    EXPECT_TRUE(lastRunEnds.count(72));
    EXPECT_TRUE(lastRunEnds.count(73));
    EXPECT_TRUE(endedBefore);
    // The set is ordered, so rbegin() is the furthest end. A run starting at line byte 71 with the
    // longest output, 129, would end at 200, so 172 is within reach.
    EXPECT_GE(*lastRunEnds.rbegin(), 72 + 100) << "no run reached far past the line end";
}

TEST(ProtocolMutator, MacBinaryHeaderComesAndGoes) {
    pi::Parts original = corpusParts("fixture_ramp");
    ASSERT_FALSE(parseFile(original.file).macBinary);
    for (uint64_t seed = 1; seed <= 20; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::MacBinary, parts));
        ASSERT_EQ(original.file.size() + 128, parts.file.size());
        EXPECT_EQ('P', parts.file[65]);
        EXPECT_TRUE(std::equal(original.file.begin(), original.file.end(), parts.file.begin() + 128));
        // The same kind applied twice is a round trip: the first call finds no header and adds
        // one, the second finds 'P' at byte 65 and takes those 128 bytes out again.
        ASSERT_TRUE(mutator.apply(Kind::MacBinary, parts));
        EXPECT_EQ(original.file, parts.file);
        EXPECT_EQ(original.script, parts.script);
    }
}

// Setting byte 65 to 'P' here adds no bytes, so a reader then starts the lines at 640, inside what
// was packed data. The tail is compared from 512 because that is where the lines of this plain
// file begin.
TEST(ProtocolMutator, HeaderBytesReachByte65) {
    pi::Parts original = corpusParts("fixture_ramp");
    std::set<uint8_t> byte65;
    for (uint64_t seed = 1; seed <= 200; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::HeaderBytes, parts));
        ASSERT_EQ(original.file.size(), parts.file.size());
        // Only the skipped headers change.
        EXPECT_TRUE(std::equal(original.file.begin() + 512, original.file.end(), parts.file.begin() + 512));
        byte65.insert(parts.file[65]);
    }
    EXPECT_TRUE(byte65.count('P'));
    EXPECT_GE(byte65.size(), 4u);
}

TEST(ProtocolMutator, CutEndsTheFileAtItsEdges) {
    pi::Parts original = corpusParts("fixture_sparse");
    Layout layout = parseFile(original.file);
    std::set<uint32_t> lineStarts, runInsides;
    for (const protocol_mutator::Line &line : layout.lines)
        lineStarts.insert(line.offset);
    // One past the count byte: a file cut to this size keeps the count but none of the data it
    // announces.
    for (const protocol_mutator::Run &run : layout.runs)
        runInsides.insert(run.offset + 1);
    bool atLine = false, insideRun = false, atBlockEdge = false, inHeader = false;
    for (uint64_t seed = 1; seed <= 400; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::Cut, parts));
        size_t size = parts.file.size();
        ASSERT_LT(size, original.file.size());
        // The shorter file must be a prefix of the original, so a cut removes bytes from the end
        // and changes none before it.
        ASSERT_TRUE(std::equal(parts.file.begin(), parts.file.end(), original.file.begin()));
        atLine |= lineStarts.count(static_cast<uint32_t>(size)) > 0;
        insideRun |= runInsides.count(static_cast<uint32_t>(size)) > 0;
        // 0 is a multiple of 4096 as well, so an emptied file has to be kept from counting as a
        // block edge.
        atBlockEdge |= size % 4096 == 0 && size > 0;
        // 640 covers both header lengths, with and without MacBinary.
        inHeader |= size <= 640;
        EXPECT_EQ(original.script, parts.script);
    }
    EXPECT_TRUE(atLine);
    EXPECT_TRUE(insideRun);
    EXPECT_TRUE(atBlockEdge);
    EXPECT_TRUE(inHeader);
}

TEST(ProtocolMutator, ExtendReachesBlockEdges) {
    pi::Parts original = corpusParts("fixture_text");
    bool atBlockEdge = false;
    for (uint64_t seed = 1; seed <= 100; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::Extend, parts));
        // The size must grow at every seed and the old bytes must stay in front, so the offsets of
        // existing lines keep their meaning after an extension.
        ASSERT_GT(parts.file.size(), original.file.size());
        ASSERT_TRUE(std::equal(original.file.begin(), original.file.end(), parts.file.begin()));
        atBlockEdge |= parts.file.size() % 4096 == 0;
    }
    EXPECT_TRUE(atBlockEdge);
}

// Reduces a script to its operation codes in order. Operands and answers drop out, so two scripts
// compare equal when only those differ.
std::vector<uint8_t> opCodes(const std::vector<uint8_t> &script) {
    std::vector<uint8_t> codes;
    for (const pi::Token &t : pi::walkScript(script.data(), script.size()).tokens)
        if (t.kind == pi::Token::Operation)
            codes.push_back(t.op);
    return codes;
}

// Greedy match in one pass: each byte of `small` must be found in `big` after the previous one,
// with gaps allowed. {tell, get-data} is found in {tell, seek, get-data}, the reverse order is
// not, and an empty `small` always matches.
bool isSubsequence(const std::vector<uint8_t> &small, const std::vector<uint8_t> &big) {
    size_t i = 0;
    for (uint8_t b : big)
        if (i < small.size() && small[i] == b)
            i++;
    return i == small.size();
}

// A script of plain operations: no file script, the section's two answers,
// then a tell, a seek, a get-data.
pi::Parts plainScript() {
    // Only the picture comes from the corpus. Each of the three operations is two bytes, a code
    // and a zero argument, and takes no answers, so they start at offsets 3, 5 and 7.
    pi::Parts parts = corpusParts("fixture_text");
    parts.script = {0, 0, 0, kOpTell, 0, kOpSeek, 0, kOpGetData, 0};
    return parts;
}

// Answers that come in with an operation can change which routines answer,
// and so what the harness reads next; nearly every insertion still leaves
// the operations that were there in their order.
TEST(ProtocolMutator, OperationsComeAndGoWhole) {
    pi::Parts original = plainScript();
    std::vector<uint8_t> codes = opCodes(original.script);
    ASSERT_EQ((std::vector<uint8_t>{kOpTell, kOpSeek, kOpGetData}), codes);
    int kept = 0;
    std::set<uint8_t> inserted;
    for (uint64_t seed = 1; seed <= 500; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::InsertOp, parts));
        EXPECT_EQ(original.file, parts.file);
        std::vector<uint8_t> now = opCodes(parts.script);
        // Counted instead of asserted, since an inserted operation may change how the bytes behind
        // it are read. 450 of 500 seeds allows one in ten to do so.
        if (now.size() > codes.size() && isSubsequence(codes, now))
            kept++;
        for (uint8_t op : now)
            inserted.insert(op);
    }
    EXPECT_GE(kept, 450);
    EXPECT_EQ(size_t{kScriptOpCount}, inserted.size()) << "every operation code comes in";
    for (uint64_t seed = 1; seed <= 50; seed++) {
        // The three kinds below each start from the original again but draw on the same mutator.
        // Deleting must leave 2 of the 3 codes and copying must give 4, and the order of the
        // arguments to isSubsequence() turns round accordingly.
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::DeleteOp, parts));
        std::vector<uint8_t> now = opCodes(parts.script);
        EXPECT_EQ(2u, now.size());
        EXPECT_TRUE(isSubsequence(now, codes));
        parts = original;
        ASSERT_TRUE(mutator.apply(Kind::CopyOp, parts));
        now = opCodes(parts.script);
        EXPECT_EQ(4u, now.size());
        EXPECT_TRUE(isSubsequence(codes, now));
        parts = original;
        ASSERT_TRUE(mutator.apply(Kind::Operand, parts));
        // New arguments must not move the operation boundaries, or the walk would report other
        // codes.
        EXPECT_EQ(codes, opCodes(parts.script));
    }
}

// A record may leave 65535 lines; a read inserted there that only the
// scan-line routine answers gets answers up to the line cap, no more (a
// 16-bit line count once wrapped there and never ended).
TEST(ProtocolMutator, InsertedReadStopsAtTheLineCap) {
    pi::Parts original = corpusParts("fixture_text");
    original.script = {0,          0,    0,    kOpSetSoRtn, kBreakRoutine | kEmptyRoutine << 3,
                       kOpSetData, 0,    0,    0,           0,
                       0,          0xFF, 0xFF, 0,           0};
    pi::Walk before = pi::walkScript(original.script.data(), original.script.size());
    ASSERT_EQ(0xFFFF, before.end.linesLeft);
    // Only these two bits matter here: the scan line answers and the break, replaced by the empty
    // routine, does not. Each line read therefore takes one answer byte.
    ASSERT_EQ(1u << kScanLineRoutine, before.end.answering & (1u << kScanLineRoutine | 1u << kBreakRoutine));
    int reads = 0;
    for (uint64_t seed = 1; seed <= 400; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::InsertOp, parts));
        // A read after the last operation, its answers behind it.
        bool readAtEnd = parts.script.size() > original.script.size() &&
                         std::equal(original.script.begin(), original.script.end(), parts.script.begin()) &&
                         parts.script[original.script.size()] % kScriptOpCount == kOpRead;
        if (!readAtEnd)
            continue;
        reads++;
        // Two bytes for the read itself and one answer for each line up to the cap, although the
        // record has 65535 lines left.
        EXPECT_EQ(original.script.size() + 2 + kLineCap, parts.script.size());
    }
    // Without this the test would pass even if no seed had inserted a read at the end.
    EXPECT_GT(reads, 0);
}

// A read that pauses after 10 lines, then a tell.
TEST(ProtocolMutator, PauseMovesWhereAReadStops) {
    pi::Parts parts = corpusParts("fixture_text");
    parts.script = {0, 0, 0, kOpRead, 0};
    for (int line = 1; line <= 10; line++)
        append(parts.script, {0, static_cast<uint8_t>(line == 10 ? kAnsPause : 0)});
    append(parts.script, {kOpTell, 0});
    const pi::Parts original = parts;
    std::set<size_t> pausedAfter;
    for (uint64_t seed = 1; seed <= 200; seed++) {
        parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::Pause, parts));
        pi::Walk walk = pi::walkScript(parts.script.data(), parts.script.size());
        ASSERT_EQ((std::vector<uint8_t>{kOpRead, kOpTell}), opCodes(parts.script));
        // One break answer is read per line, the pausing one included, so this count is the number
        // of lines before the pause: 10 in the original.
        size_t breaks = 0;
        for (const pi::Token &t : walk.tokens)
            if (t.kind == pi::Token::Answer && t.breakAtLine)
                breaks++;
        pausedAfter.insert(breaks);
    }
    EXPECT_TRUE(pausedAfter.count(1));
    EXPECT_TRUE(pausedAfter.count(9));
    EXPECT_TRUE(std::any_of(pausedAfter.begin(), pausedAfter.end(), [](size_t n) { return n > 10; }));
    EXPECT_FALSE(pausedAfter.count(10)) << "a mutation that changed nothing";
}

TEST(ProtocolMutator, FileScriptKeepsTheOperations) {
    pi::Parts original = plainScript();
    std::vector<uint8_t> codes = opCodes(original.script);
    std::set<size_t> heads;
    for (uint64_t seed = 1; seed <= 100; seed++) {
        pi::Parts parts = original;
        Mutator mutator(seed);
        ASSERT_TRUE(mutator.apply(Kind::FileScript, parts));
        EXPECT_EQ(codes, opCodes(parts.script));
        // The first token is the file script. Its length varies with the behaviours it describes,
        // and the operations behind it must still be found wherever they have moved to.
        heads.insert(pi::walkScript(parts.script.data(), parts.script.size()).tokens[0].length);
    }
    EXPECT_GE(heads.size(), 5u);
}

// Each part's mutations leave the other part alone.
TEST(ProtocolMutator, EachKindKeepsToItsPart) {
    // BytesWhole is in neither list, because it works on the joined input and may change both
    // parts.
    const Kind fileKinds[] = {Kind::RunEnd,   Kind::CountByte, Kind::InsertRun,   Kind::DeleteRun,
                              Kind::CopyLine, Kind::MacBinary, Kind::HeaderBytes, Kind::Cut,
                              Kind::Extend,   Kind::BytesFile};
    const Kind scriptKinds[] = {Kind::InsertOp, Kind::DeleteOp, Kind::CopyOp,     Kind::Operand,
                                Kind::Pause,    Kind::Action,   Kind::FileScript, Kind::BytesScript};
    for (const char *name : {"fixture_sparse", "noise_record_inside_break", "header_only", "empty_file"}) {
        SCOPED_TRACE(name);
        pi::Parts original = corpusParts(name);
        for (uint64_t seed = 1; seed <= 30; seed++) {
            Mutator mutator(seed);
            for (Kind kind : fileKinds) {
                pi::Parts parts = original;
                // On success the other part must be untouched. On failure the kind's own part must
                // be as it was, which apply() ensures by restoring its copy even when the mutation
                // had already changed something.
                if (mutator.apply(kind, parts))
                    EXPECT_EQ(original.script, parts.script) << "kind " << int(kind);
                else
                    EXPECT_EQ(original.file, parts.file) << "kind " << int(kind);
            }
            for (Kind kind : scriptKinds) {
                pi::Parts parts = original;
                if (mutator.apply(kind, parts))
                    EXPECT_EQ(original.file, parts.file) << "kind " << int(kind);
                else
                    EXPECT_EQ(original.script, parts.script) << "kind " << int(kind);
            }
        }
    }
}

// A global, because ByteMutator is a plain function pointer and cannot carry a counter of its own.
size_t gByteMutations;
// Uses no random source, so two runs with one seed can be compared byte for byte. An empty part
// stays empty, and the size returned never exceeds maxSize.
size_t countingBytes(uint8_t *data, size_t size, size_t maxSize) {
    gByteMutations++;
    if (size > 0)
        data[size / 2] ^= 1;
    return std::min(size, maxSize);
}

// Whatever it does, an input comes out within the size it was given, the
// same seed gives the same input, and the plain byte mutation is one of
// the choices but not most of them.
TEST(ProtocolMutator, MutateFitsAndRepeats) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(MACPAINT_FUZZ_CORPUS))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    gByteMutations = 0;
    size_t calls = 0;
    for (const std::string &name : names) {
        std::vector<uint8_t> original = corpusInput(name.c_str());
        // The tight limit leaves 8 spare bytes, so growing mutations have to be cut to fit or
        // tried again; the other gives them space.
        for (size_t maxSize : {original.size() + 8, size_t{65536}}) {
            for (unsigned seed = 1; seed <= 25; seed++) {
                std::vector<uint8_t> a = original, b = original;
                // mutate() writes its result in place, so the buffer needs room for maxSize bytes,
                // not just for the input.
                a.resize(std::max(maxSize, a.size()));
                b.resize(a.size());
                size_t sizeA = Mutator(seed, countingBytes).mutate(a.data(), original.size(), maxSize);
                size_t sizeB = Mutator(seed, countingBytes).mutate(b.data(), original.size(), maxSize);
                calls += 2;
                ASSERT_LE(sizeA, maxSize) << name << " seed " << seed;
                ASSERT_EQ(sizeA, sizeB);
                // Only the first sizeA bytes are the result; what lies behind them in the buffers
                // is left over.
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + sizeA, b.begin())) << name << " seed " << seed;
            }
        }
    }
    // By the table's weights a first draw is a plain byte mutation with a chance of 1/10 + 5/10 *
    // 1/12 + 4/10 * 1/11, about 0.18. Retries and the fallback in mutate() can add to the count,
    // so the bounds are wide: a twentieth and a half of the calls.
    EXPECT_GT(gByteMutations, calls / 20);
    EXPECT_LT(gByteMutations, calls / 2);
}

TEST(ProtocolMutator, CrossOverTakesFromBoth) {
    std::vector<uint8_t> a = corpusInput("noise_pause_record_restore");
    std::vector<uint8_t> b = corpusInput("fixture_text");
    pi::Parts pa = pi::split(a.data(), a.size()), pb = pi::split(b.data(), b.size());
    bool swapped = false, lines = false, operations = false;
    std::vector<uint8_t> out(65536);
    for (unsigned seed = 1; seed <= 100; seed++) {
        size_t size = Mutator(seed).crossOver(a.data(), a.size(), b.data(), b.size(), out.data(), out.size());
        // 0 means no child: a parent without lines or operations to splice at, or a script that
        // does not fit.
        if (size == 0)
            continue;
        pi::Parts child = pi::split(out.data(), size);
        // The three flags match the three ways crossOver() combines its parents. A part equal to
        // either parent's counts as whole, and a part equal to neither must have been spliced.
        bool fileWhole = child.file == pa.file || child.file == pb.file;
        bool scriptWhole = child.script == pa.script || child.script == pb.script;
        // File and script are both whole in a plain copy of one parent too, so that case is ruled
        // out: the two must come from different inputs.
        swapped |= fileWhole && scriptWhole && !(child.file == pa.file && child.script == pa.script) &&
                   !(child.file == pb.file && child.script == pb.script);
        lines |= !fileWhole && scriptWhole;
        operations |= fileWhole && !scriptWhole;
    }
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(lines);
    EXPECT_TRUE(operations);
}

} // namespace
