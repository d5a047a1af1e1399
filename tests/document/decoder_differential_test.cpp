// SPDX-License-Identifier: MIT
// The decoder against a plain byte-at-a-time decoding of the same file: the
// same lines, the same reader position after every line, and the same host
// reads and seeks, however the host pauses and restores. The reference
// (tests/support/reference_reader.h) fetches one byte at a time through its
// own copy of the host file and shares no code with the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture_files.h"
#include "packbits.h"
#include "recording_host.h"
#include "reference_reader.h"
#include "test_bytes.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int kBlockBytes = 4096;

// What a host sees after each line: the line, and inside the break routine
// the position VwStreamTell records and the line counter.
struct Seen {
    Line line;
    uint32_t savedPos;
    uint16_t linesLeft;
    uint32_t code;
};

// The host's choices, a function of how many lines it has seen so far: pause
// after this line (answer the break non-zero), and if so, restore one of the
// records taken at earlier breaks before reading on.
struct PausePlan {
    uint32_t seed = 0;
    unsigned pauseEvery = 0;   // 0: never pause
    unsigned restoreEvery = 0; // of the pauses, every n-th restores; 0: never
    size_t maxLines = 3 * MACPAINT_HEIGHT;

    uint32_t mix(size_t seen, uint32_t salt) const {
        uint32_t x = seed * 0x9E3779B9u ^ static_cast<uint32_t>(seen) * 0x85EBCA6Bu ^ salt;
        x ^= x >> 15;
        x *= 0x2C1B3C6Du;
        x ^= x >> 12;
        return x;
    }
    bool pauses(size_t seen) const { return pauseEvery && mix(seen, 1) % pauseEvery == 0; }
    bool restores(size_t seen) const { return restoreEvery && mix(seen, 2) % restoreEvery == 0; }
    size_t restoreTarget(size_t seen, size_t records) const { return mix(seen, 3) % records; }
};

// How the host file misbehaves; applied to the module's file and to the
// reference's alike.
struct FileHabits {
    uint32_t shortRead = 0;       // place at most this many bytes per read
    uint32_t staleAfterFirst = 0; // after a full first read, place this many and report 4096
    uint32_t reportUpTo = 0;      // report no byte at or past this offset, though placing them
};

void applyHabits(FakeHostFile &file, const FileHabits &habits) {
    if (habits.shortRead)
        file.answerRead = placeAtMost(habits.shortRead);
    if (habits.staleAfterFirst) {
        // The rest of each block keeps the bytes of the block before: defined
        // bytes in both buffers, so both must hand out the same stale ones.
        uint32_t placed = habits.staleAfterFirst;
        file.answerRead = [placed](size_t index, uint32_t honest) {
            if (index == 0)
                return FakeHostFile::ReadAnswer{honest, honest};
            return FakeHostFile::ReadAnswer{std::min(honest, placed), uint32_t{kBlockBytes}};
        };
    }
    if (habits.reportUpTo) {
        // A read that comes short of the file's end: the buffer holds bytes
        // behind the count reported, which no fetch may hand out.
        FakeHostFile *f = &file;
        uint32_t end = habits.reportUpTo;
        file.answerRead = [f, end](size_t, uint32_t honest) {
            uint32_t count = f->position >= end ? 0 : std::min(honest, end - f->position);
            return FakeHostFile::ReadAnswer{honest, count};
        };
    }
}

// Under AddressSanitizer every read of the module's host file poisons the
// block buffer behind the count it reports, so that a fetch or a copy taking
// a byte the host did not deliver halts the test. Elsewhere it does nothing.
void poisonUndeliveredBytes(FakeHostFile &file) {
#if defined(__SANITIZE_ADDRESS__)
    static const HostReadRtn fakeRead = FakeHostFile().host.read;
    file.host.read = [](HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) -> int32_t {
        constexpr uint32_t kBlockBufferBytes = 4106; // what the module allocates
        ASAN_UNPOISON_MEMORY_REGION(buffer, kBlockBufferBytes);
        int32_t result = fakeRead(host, buffer, count, delivered);
        uint32_t reported = std::min(*delivered, uint32_t{kBlockBytes});
        ASAN_POISON_MEMORY_REGION(static_cast<uint8_t *>(buffer) + reported, kBlockBufferBytes - reported);
        return result;
    };
#else
    (void)file;
#endif
}

// The reference reader with the line protocol of VwStreamRead on top.
class Reference {
  public:
    Reference(const Bytes &bytes, const FileHabits &habits) : file_(bytes), reader_(file_) {
        applyHabits(file_, habits);
    }

    FakeHostFile &file() { return file_; }

    void open() {
        reader_.open();
        linesLeft_ = 0;
    }

    void section() { linesLeft_ = MACPAINT_HEIGHT; }

    ResumeRecord record() const { return ResumeRecord{reader_.position(), linesLeft_, 0}; }

    // One VwStreamRead call; breakAnswer is asked after every line.
    template <typename Answer> void read(std::vector<Seen> &seen, Answer breakAnswer) {
        if (linesLeft_ == 0)
            return;
        for (;;) {
            Line line;
            reader_.decodeLine(line.data());
            linesLeft_--;
            uint32_t code = linesLeft_ == 0 ? BREAK_END : BREAK_LINE;
            seen.push_back({line, reader_.position(), linesLeft_, code});
            bool stop = breakAnswer();
            // A break routine that restored a record with no lines left
            // ends the call as well.
            if (code == BREAK_END || stop || linesLeft_ == 0)
                return;
        }
    }

    // The host's restore: the record, then the seek.
    void restore(const ResumeRecord &rec) {
        linesLeft_ = rec.linesLeft;
        reader_.seek(rec.savedPos);
    }

  private:
    FakeHostFile file_;
    ReferenceReader reader_;
    uint16_t linesLeft_ = 0;
};

struct Trace {
    std::vector<Seen> seen;
    std::vector<FakeHostFile::Op> ops;
    std::vector<ResumeRecord> records;
};

// The same host, once over the module and once over the reference.
Trace runModule(const Bytes &bytes, const FileHabits &habits, const PausePlan &plan) {
    Trace trace;
    RecordingHost host(bytes);
    applyHabits(host.file, habits);
    poisonUndeliveredBytes(host.file);
    EXPECT_TRUE(host.setUp());
    EXPECT_EQ(host.open(), STATUS_OK);
    host.section();
    host.onBreak = [&](RecordingHost &h, uint32_t code) -> uint16_t {
        ResumeRecord rec = h.tell();
        trace.seen.push_back({h.lines.back(), rec.savedPos, rec.linesLeft, code});
        trace.records.push_back(rec);
        return plan.pauses(trace.seen.size()) ? 1 : 0;
    };
    while (trace.seen.size() < plan.maxLines) {
        size_t before = trace.seen.size();
        host.read();
        if (trace.seen.size() == before)
            break; // nothing left to deliver
        bool ended = trace.seen.back().code == BREAK_END;
        if (plan.pauses(trace.seen.size()) && plan.restores(trace.seen.size()))
            host.restore(trace.records[plan.restoreTarget(trace.seen.size(), trace.records.size())]);
        else if (ended)
            break;
    }
    trace.ops = host.file.ops;
    return trace;
}

Trace runReference(const Bytes &bytes, const FileHabits &habits, const PausePlan &plan) {
    Trace trace;
    Reference ref(bytes, habits);
    ref.open();
    ref.section();
    auto answer = [&] {
        trace.records.push_back(ref.record());
        return plan.pauses(trace.seen.size());
    };
    while (trace.seen.size() < plan.maxLines) {
        size_t before = trace.seen.size();
        ref.read(trace.seen, answer);
        if (trace.seen.size() == before)
            break;
        bool ended = trace.seen.back().code == BREAK_END;
        if (plan.pauses(trace.seen.size()) && plan.restores(trace.seen.size()))
            ref.restore(trace.records[plan.restoreTarget(trace.seen.size(), trace.records.size())]);
        else if (ended)
            break;
    }
    trace.ops = ref.file().ops;
    return trace;
}

// Returns the reference's trace, so that a caller can see what was exercised.
Trace expectSameTrace(const Bytes &bytes, const FileHabits &habits = {}, const PausePlan &plan = {}) {
    Trace want = runReference(bytes, habits, plan);
    Trace have = runModule(bytes, habits, plan);
    EXPECT_EQ(have.seen.size(), want.seen.size()) << "lines delivered";
    for (size_t i = 0; i < want.seen.size() && i < have.seen.size(); i++) {
        bool same =
            have.seen[i].line == want.seen[i].line && have.seen[i].savedPos == want.seen[i].savedPos &&
            have.seen[i].linesLeft == want.seen[i].linesLeft && have.seen[i].code == want.seen[i].code;
        if (same)
            continue;
        SCOPED_TRACE("delivered line " + std::to_string(i));
        EXPECT_EQ(hex(have.seen[i].line), hex(want.seen[i].line));
        EXPECT_EQ(have.seen[i].savedPos, want.seen[i].savedPos);
        EXPECT_EQ(have.seen[i].linesLeft, want.seen[i].linesLeft);
        EXPECT_EQ(have.seen[i].code, want.seen[i].code);
        return want; // the first difference is the one that tells
    }
#if defined(MACPAINT_CHECKED)
    return want; // the checked build reads the file once more to judge each restored record
#endif
    EXPECT_EQ(have.ops.size(), want.ops.size()) << "host reads and seeks";
    for (size_t i = 0; i < want.ops.size() && i < have.ops.size(); i++) {
        SCOPED_TRACE("host op " + std::to_string(i));
        EXPECT_EQ(have.ops[i].kind, want.ops[i].kind);
        EXPECT_EQ(have.ops[i].position, want.ops[i].position);
        EXPECT_EQ(have.ops[i].count, want.ops[i].count);
        EXPECT_EQ(have.ops[i].delivered, want.ops[i].delivered);
        EXPECT_EQ(have.ops[i].placed, want.ops[i].placed);
    }
    return want;
}

size_t seeksIn(const Trace &trace) {
    size_t n = 0;
    for (const auto &op : trace.ops)
        n += op.kind == FakeHostFile::Op::Seek;
    return n;
}

// Small deterministic generator for the random inputs.
struct Rng {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Packed data as encoders and damaged files make it: literals and repeats of
// every length, including 0x80 and runs that overrun the line.
Bytes randomRuns(Rng &rng, size_t bytes, unsigned longRuns) {
    Bytes packed;
    while (packed.size() < bytes) {
        bool longRun = rng.below(100) < longRuns;
        if (rng.below(2)) {
            unsigned n = longRun ? 100 + rng.below(29) : 1 + rng.below(4);
            Bytes run(n);
            for (auto &b : run)
                b = static_cast<uint8_t>(rng.next());
            packed = packed + literal(run);
        } else {
            uint8_t count = static_cast<uint8_t>(longRun ? 0x80 + rng.below(8) : 0xFD + rng.below(3));
            packed = packed + repeatRaw(count, static_cast<uint8_t>(rng.next()));
        }
    }
    packed.resize(bytes);
    return packed;
}

// Whole lines that take exactly `bytes` packed bytes (at least 4): each a
// literal of 1 to 70 bytes closed by a repeat, so that the next run begins a
// line.
Bytes wholeLinesOf(size_t bytes, Rng &rng) {
    auto lineOf = [&rng](size_t lineBytes) {
        Bytes run(lineBytes - 3);
        for (auto &b : run)
            b = static_cast<uint8_t>(rng.next());
        return literal(run) +
               repeat(static_cast<unsigned>(72 - run.size()), static_cast<uint8_t>(rng.next()));
    };
    Bytes packed;
    for (; bytes > 77; bytes -= 73)
        packed = packed + lineOf(73);
    if (bytes <= 73)
        return packed + lineOf(bytes);
    return packed + lineOf(bytes / 2) + lineOf(bytes - bytes / 2);
}

Bytes randomBytes(Rng &rng, size_t n) {
    Bytes bytes(n);
    for (auto &b : bytes)
        b = static_cast<uint8_t>(rng.next());
    return bytes;
}

} // namespace

// The run rules and line boundary on small files, each far shorter than a
// block: every fetch past the first read comes from a short last block.
TEST(DecoderDifferential, SmallFixtures) {
    Bytes line72(72);
    for (size_t i = 0; i < 72; i++)
        line72[i] = static_cast<uint8_t>(i * 37);
    Bytes ones;
    for (int i = 0; i < 72; i++)
        ones = ones + literal({static_cast<uint8_t>(i)});
    const struct {
        const char *name;
        Bytes file;
    } cases[] = {
        {"empty data", macPaintFile({})},
        {"header cut short", Bytes(300, 0)},
        {"0x80 makes 129", macPaintFile(repeatRaw(0x80, 0x55) + repeatRaw(0x81, 0x33) + literal({1, 2}))},
        {"0xFF, 0x81, 0x00, 0x7F", macPaintFile(repeatRaw(0xFF, 9) + repeatRaw(0x81, 7) + literal({4}) +
                                                literal(Bytes(128, 0xA5)) + repeat(70, 1))},
        {"literal 0x04 at index 70", macPaintFile(repeat(70, 0) + literal({1, 2, 3, 4, 5}) + repeat(72, 6))},
        {"72 one-byte literals", macPaintFile(ones + ones)},
        {"data end inside a literal", macPaintFile(Bytes{0x7F, 1, 2, 3})},
        {"data end after a count", macPaintFile(Bytes{0x00, 7, 0xF0})},
        {"MacBinary header", macBinaryFile(packLineLiterally(line72.data()) + repeat(72, 0x0F))},
        {"'P' at byte 65 of a plain file",
         [&] {
             Bytes f = macPaintFile(packLineLiterally(line72.data()));
             f[65] = 'P';
             return f;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameTrace(c.file);
        expectSameTrace(c.file, {}, PausePlan{7, 3, 2});
    }
}

// Runs that begin just before a block edge, whose bytes come partly from the
// next block: literals of 128 and repeats met at every offset near 4096.
TEST(DecoderDifferential, RunsStraddlingBlockEdges) {
    for (int back : {1, 2, 3, 63, 64, 127, 128, 129, 130, 131, 200}) {
        for (bool isLiteral : {true, false}) {
            SCOPED_TRACE("run at 4096 - " + std::to_string(back) + (isLiteral ? ", literal" : ", repeat"));
            Rng rng{static_cast<uint64_t>(back)};
            // Short literals up to the chosen place, then the long run, then more.
            Bytes packed;
            size_t place = kBlockBytes - static_cast<size_t>(back) - 512;
            while (packed.size() < place) {
                size_t room = place - packed.size();
                packed = packed + (room >= 2 ? literal({static_cast<uint8_t>(rng.next())}) : Bytes{0x00});
            }
            packed.resize(place);
            packed = packed + (isLiteral ? literal(Bytes(128, 0x3C)) : repeatRaw(0x80, 0xC3));
            packed = packed + randomRuns(rng, 3 * kBlockBytes, 30);
            expectSameTrace(macPaintFile(packed));
        }
    }
}

// Files whose data end at, just before and just after a block edge, and
// inside runs of every kind, with and without a host that pauses.
TEST(DecoderDifferential, FilesEndingNearBlockEdges) {
    Rng rng{4096};
    Bytes packed = randomRuns(rng, 6 * kBlockBytes, 25);
    for (size_t length : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{8191}, size_t{8192}, size_t{8193},
                          size_t{8192 + 904}, size_t{12288 - 1}, size_t{12288}, size_t{12288 + 129}}) {
        SCOPED_TRACE("file of " + std::to_string(length) + " bytes");
        Bytes file = macPaintFile(packed);
        file.resize(length);
        expectSameTrace(file);
        expectSameTrace(file, {}, PausePlan{static_cast<uint32_t>(length), 5, 2});
    }
}

// A host whose reads come short or claim more than they placed: the last
// block comes early or holds stale bytes, and the fast path must not care.
TEST(DecoderDifferential, MisbehavingHostFile) {
    Rng rng{77};
    Bytes file = macPaintFile(randomRuns(rng, 5 * kBlockBytes, 20));
    const struct {
        const char *name;
        FileHabits habits;
    } cases[] = {
        {"reads of 1000", {1000, 0}},
        {"reads of 4095", {4095, 0}},
        {"reads of 3000 reported as 4096 after the first", {0, 3000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameTrace(file, c.habits);
        expectSameTrace(file, c.habits, PausePlan{11, 4, 2});
    }
}

// Random files of every kind: valid-looking runs, damaged data and plain
// noise, with hosts that pause often and restore to earlier lines.
TEST(DecoderDifferential, RandomInputs) {
    size_t seeks = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng{seed};
        size_t bytes = 1 + rng.below(10 * kBlockBytes);
        Bytes packed;
        if (seed % 4 == 0) {
            packed.resize(bytes);
            for (auto &b : packed)
                b = static_cast<uint8_t>(rng.next());
        } else {
            packed = randomRuns(rng, bytes, rng.below(60));
        }
        Bytes file = seed % 5 == 0 ? macBinaryFile(packed) : macPaintFile(packed);
        seeks += seeksIn(expectSameTrace(file, {}, PausePlan{seed, 1 + rng.below(6), 1 + rng.below(3)}));
    }
    EXPECT_GT(seeks, 40u) << "the hosts should have restored often";
}

// Files packed by netpbm's pbmtomacp, an encoder written elsewhere.
TEST(DecoderDifferential, NetpbmFiles) {
    for (const char *name : {"white", "text", "ordered", "diffused", "random", "repeats", "worst"}) {
        SCOPED_TRACE(name);
        Bytes file;
        ASSERT_TRUE(readFile(std::string(MACPAINT_NETPBM_DIR) + "/" + name + ".mac", file));
        ASSERT_GT(file.size(), 512u) << "made by tools/make-netpbm-pictures.py at build time";
        expectSameTrace(file);
        expectSameTrace(file, {}, PausePlan{3, 9, 3});
    }
}

// Every run kind with its count placed near the end of the first block: the
// run ends one byte short of the block's end, exactly at it, or one byte past
// it; its count is the block's last byte or the next block's first. It is
// the first run of its line or follows a one-byte literal, and the data go
// on, or end with the run or one byte before its end, through the file's
// length or through a host read that delivers fewer bytes than asked.
TEST(DecoderDifferential, RunsMeetingTheBlockEnd) {
    const size_t blockData = kBlockBytes - 512; // the first block's packed bytes
    Rng rng{129};
    const struct {
        const char *name;
        Bytes run;
    } runs[] = {
        {"literal of 1", literal(randomBytes(rng, 1))},
        {"literal of 16", literal(randomBytes(rng, 16))},
        {"literal of 17", literal(randomBytes(rng, 17))},
        {"literal of 72", literal(randomBytes(rng, 72))},
        {"literal of 128", literal(randomBytes(rng, 128))},
        {"repeat of 2", repeatRaw(0xFF, 0x5A)},
        {"repeat of 16", repeatRaw(0xF1, 0x6B)},
        {"repeat of 17", repeatRaw(0xF0, 0x7C)},
        {"repeat of 128", repeatRaw(0x81, 0x8D)},
        {"0x80, repeat of 129", repeatRaw(0x80, 0x9E)},
    };
    Bytes after = randomRuns(rng, 3 * kBlockBytes, 30);
    for (const auto &r : runs) {
        const long runBytes = static_cast<long>(r.run.size());
        for (long countAt : {-runBytes - 1, -runBytes, -runBytes + 1, -runBytes / 2, -2L, -1L, 0L, 1L}) {
            for (bool firstInLine : {true, false}) {
                Bytes lead = firstInLine ? Bytes{} : literal({0xE7});
                size_t runStart = blockData + static_cast<size_t>(countAt) - lead.size();
                Bytes head = wholeLinesOf(runStart, rng) + lead + r.run;
                Bytes file = macPaintFile(head + after);
                size_t runEnd = 512 + head.size();
                SCOPED_TRACE(std::string(r.name) + ", count at block end " + std::to_string(countAt) +
                             (firstInLine ? ", first in its line" : ", after a literal"));
                ASSERT_EQ(runEnd, kBlockBytes + countAt + runBytes);
                expectSameTrace(file);
                expectSameTrace(file, {}, PausePlan{static_cast<uint32_t>(countAt + 9), 3, 2});
                for (size_t end : {runEnd, runEnd - 1}) {
                    SCOPED_TRACE("data end at " + std::to_string(end));
                    expectSameTrace(Bytes(file.begin(), file.begin() + static_cast<long>(end)));
                    expectSameTrace(file, {0, 0, static_cast<uint32_t>(end)}, PausePlan{5, 4, 2});
                }
            }
        }
    }
}

// The longest line, 71 one-byte literals and a 128-byte literal, 271 bytes
// in all, beginning with just fewer, exactly as many or just more bytes left
// in the block than it takes.
TEST(DecoderDifferential, LongestLineAtTheBlockEnd) {
    Rng rng{271};
    Bytes longest;
    for (int i = 0; i < 71; i++)
        longest = longest + literal({static_cast<uint8_t>(rng.next())});
    longest = longest + literal(randomBytes(rng, 128));
    ASSERT_EQ(longest.size(), 271u);
    for (size_t left : {size_t{269}, size_t{270}, size_t{271}, size_t{272}, size_t{273}}) {
        SCOPED_TRACE(std::to_string(left) + " bytes left in the block");
        Bytes head = wholeLinesOf(kBlockBytes - 512 - left, rng) + longest;
        Bytes file = macPaintFile(head + longest + randomRuns(rng, 2 * kBlockBytes, 40));
        expectSameTrace(file);
        expectSameTrace(file, {}, PausePlan{static_cast<uint32_t>(left), 2, 2});
        expectSameTrace(Bytes(file.begin(), file.begin() + static_cast<long>(512 + head.size())));
    }
}

// A host that restores a position from inside the break routine, which the
// protocol leaves to the time between calls, and answers 0: the module reads
// on from the restored position, as the reference does. The module keeps its
// cursor in registers across lines, so these are what make it take the
// cursor back: a restore to an earlier line, and one to the same offset in
// the short last block, where nextByte comes out the same and bytesLeft does
// not. A record with no lines left, restored there, ends the call.
TEST(DecoderDifferential, RestoreInsideTheBreakRoutine) {
    Rng rng{50};
    const Bytes file = macPaintFile(randomRuns(rng, 4 * kBlockBytes, 30));
    const uint32_t lastBlock = static_cast<uint32_t>(file.size()) / kBlockBytes * kBlockBytes;
    ASSERT_GE(file.size() - lastBlock, 512u);
    // What the host restores after `seen` lines, given the record taken at
    // each break so far; the record itself when it restores nothing.
    using Choice =
        ResumeRecord (*)(size_t seen, const std::vector<ResumeRecord> &records, uint32_t lastBlock);
    const struct {
        const char *name;
        Choice choose;
    } cases[] = {
        {"to an earlier line",
         [](size_t seen, const std::vector<ResumeRecord> &records, uint32_t) {
             return seen < 600 && seen % 97 == 50 ? records[seen / 2 - 1] : records.back();
         }},
        {"to the same offset in the short last block",
         [](size_t seen, const std::vector<ResumeRecord> &records, uint32_t last) {
             ResumeRecord rec = records.back();
             if (seen >= 400)
                 return rec;
             // One line after the jump, back to where it was made.
             const ResumeRecord &before = records[records.size() > 1 ? records.size() - 2 : 0];
             if (rec.savedPos >= last && before.savedPos < last)
                 return before;
             uint32_t offset = rec.savedPos % kBlockBytes;
             if (rec.savedPos < last && offset < 400 && seen % 3 == 0)
                 rec.savedPos = last + offset;
             return rec;
         }},
        {"to earlier lines, then to a record with no lines left",
         [](size_t seen, const std::vector<ResumeRecord> &records, uint32_t last) {
             if (seen == 400)
                 return ResumeRecord{last + 100, 0, 0};
             return seen < 300 && seen % 97 == 50 ? records[seen / 2 - 1] : records.back();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seen> have;
        std::vector<ResumeRecord> haveRecords;
        size_t restores = 0;
        RecordingHost host(file);
        poisonUndeliveredBytes(host.file);
        ASSERT_TRUE(host.setUp());
        ASSERT_EQ(host.open(), STATUS_OK);
        host.section();
        host.onBreak = [&](RecordingHost &h, uint32_t code) -> uint16_t {
            ResumeRecord rec = h.tell();
            have.push_back({h.lines.back(), rec.savedPos, rec.linesLeft, code});
            haveRecords.push_back(rec);
            ResumeRecord target = c.choose(have.size(), haveRecords, lastBlock);
            if (target.savedPos != rec.savedPos || target.linesLeft != rec.linesLeft) {
                h.restore(target);
                restores++;
            }
            return 0;
        };
        host.read();

        std::vector<Seen> want;
        std::vector<ResumeRecord> wantRecords;
        Reference ref(file, {});
        ref.open();
        ref.section();
        ref.read(want, [&] {
            ResumeRecord rec = ref.record();
            wantRecords.push_back(rec);
            ResumeRecord target = c.choose(want.size(), wantRecords, lastBlock);
            if (target.savedPos != rec.savedPos || target.linesLeft != rec.linesLeft)
                ref.restore(target);
            return false;
        });

        EXPECT_GT(restores, 2u) << "the host should have restored inside the break routine";
        ASSERT_EQ(have.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("delivered line " + std::to_string(i));
            ASSERT_EQ(hex(have[i].line), hex(want[i].line));
            ASSERT_EQ(have[i].savedPos, want[i].savedPos);
            ASSERT_EQ(have[i].linesLeft, want[i].linesLeft);
        }
        ASSERT_EQ(host.file.ops.size(), ref.file().ops.size());
        for (size_t i = 0; i < host.file.ops.size(); i++) {
            EXPECT_EQ(host.file.ops[i].kind, ref.file().ops[i].kind) << "host op " << i;
            EXPECT_EQ(host.file.ops[i].position, ref.file().ops[i].position) << "host op " << i;
        }
    }
}

// Lines that open with a literal of 71, 72 or 73 bytes, in random order and
// across block ends: the whole-line literal, which goes in pieces at once,
// and its two near misses, which do not.
TEST(DecoderDifferential, WholeLineLiterals) {
    Rng rng{72};
    Bytes packed;
    while (packed.size() < 3 * kBlockBytes) {
        size_t n = 71 + rng.below(3);
        packed = packed + literal(randomBytes(rng, n));
        if (n == 71)
            packed = packed + literal({static_cast<uint8_t>(rng.next())});
    }
    Bytes file = macPaintFile(packed);
    expectSameTrace(file);
    expectSameTrace(file, {}, PausePlan{72, 3, 2});
}

// Rows of whole-line repeats and of whole-line literals, one line of the row
// beginning with just fewer, exactly as many or just more bytes left in the
// block than its row needs to take it (a repeat's count and value, 2; a
// literal's pieces, 81) or than the line takes (2 and 73), with or without
// near misses (runs of 71 and 73) among the lines before it; the data go on,
// or end at the block's end, through the file's length or a short host read.
TEST(DecoderDifferential, WholeLineRowsAtTheBlockEnd) {
    const size_t blockData = kBlockBytes - 512;
    Rng rng{185};
    const struct {
        const char *name;
        std::vector<size_t> lefts;
        Bytes (*run)(Rng &rng, unsigned bytes);
    } rows[] = {
        {"repeats",
         {1, 2, 3, 4, 5, 6},
         [](Rng &r, unsigned n) { return repeat(n, static_cast<uint8_t>(r.next())); }},
        {"literals",
         {1, 2, 4, 72, 73, 74, 79, 80, 81, 82, 83},
         [](Rng &r, unsigned n) { return literal(randomBytes(r, n)); }},
    };
    for (const auto &row : rows) {
        for (size_t left : row.lefts) {
            for (bool nearMisses : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", a line with " + std::to_string(left) +
                             " bytes left in the block" + (nearMisses ? ", near misses before it" : ""));
                // The lines before the one at `left`, over 280 bytes, so that
                // the row begins well inside the block. A near miss of 71 is
                // closed by a one-byte literal.
                Bytes before;
                for (int i = 0; before.size() < 280; i++) {
                    if (nearMisses && i % 7 == 3)
                        before = before + row.run(rng, 71) + literal({static_cast<uint8_t>(rng.next())});
                    else if (nearMisses && i % 7 == 5)
                        before = before + row.run(rng, 73);
                    else
                        before = before + row.run(rng, 72);
                }
                Bytes after;
                for (int i = 0; i < 12; i++)
                    after = after + row.run(rng, 72);
                Bytes packed = wholeLinesOf(blockData - left - before.size(), rng) + before;
                ASSERT_EQ(512 + packed.size(), kBlockBytes - left);
                Bytes file = macPaintFile(packed + after + randomRuns(rng, 2 * kBlockBytes, 20));
                expectSameTrace(file);
                expectSameTrace(file, {}, PausePlan{static_cast<uint32_t>(left), 3, 2});
                expectSameTrace(Bytes(file.begin(), file.begin() + kBlockBytes));
                expectSameTrace(file, {0, 0, uint32_t{kBlockBytes}}, PausePlan{5, 4, 2});
            }
        }
    }
}
