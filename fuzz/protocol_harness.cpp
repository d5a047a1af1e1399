// The fuzzed host. It plays every part a host may play, in the order the
// input's script says, and checks each step against the reference reader and
// decoder and against a byte image of what the proc block must hold.
#include "protocol_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_host_file.h"
#include "heap_seam.h"
#include "macpaint.h"
#include "reference_reader.h"

namespace {

// Ends the process with abort(), which a fuzzer records as a crash of the current input. stderr is
// flushed first so that the message is not lost.
[[noreturn]] void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("fuzz_protocol: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    fflush(stderr);
    abort();
}

// The do/while (0) makes the macro one statement, so it can stand unbraced before an else, as in
// setSoRtn(). The message arguments are evaluated only when the condition fails.
#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fail(__VA_ARGS__);                                                                               \
    } while (0)

// Reads the input's script front to back. Past the end a read gives 0 and leaves `at` where it is,
// so a script cut off inside an operand still runs, with zeros for what is missing. A break
// routine that gets such a 0 does nothing and lets the read go on.
struct Script {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint8_t byte() { return at < size ? bytes[at++] : 0; }
    // Low byte first: the bytes 34 12 give 0x1234. The low half is read in a statement of its own
    // because C++ does not fix the order in which the operands of | are evaluated. The wider reads
    // below do the same.
    uint16_t u16() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint32_t u32() {
        uint32_t low = u16();
        return low | uint32_t{u16()} << 16;
    }
    uint64_t u64() {
        uint64_t low = u32();
        return low | uint64_t{u32()} << 32;
    }
    bool done() const { return at >= size; }
};

// The four positions the module calls, and what the harness put in each.
enum Called { kBreak, kKind, kHeader, kScan, kCalledCount };
// Both tables are indexed by Called: the id to register a routine under, and the place in
// SoRtnTable where it must then appear.
constexpr int16_t kCalledId[kCalledCount] = {SORTN_BREAK, SORTN_SECTIONKIND, SORTN_IMAGEHEADER,
                                             SORTN_SCANLINE};
constexpr int kCalledPosition[kCalledCount] = {9, 22, 30, 36};
// What stands at a called position: a null pointer, the module's empty routine, or one of two
// harness routines. The values 0 to 3 are taken from two bits of a script byte and index the
// letters "-?AB" in expect(), so their order matters.
enum Variant : uint8_t { VNull, VDummy, VA, VB };

// Calls to the other two variants do not come back to the harness, so advance() steps over them
// without an event.
bool isHarness(Variant v) {
    return v == VA || v == VB;
}

enum Ev { EvReturn, EvKind, EvHeader, EvScan, EvBreakLine, EvBreakEnd };
// Indexed by Ev, so the names must keep the order of the enumerators.
const char *const kEvName[] = {"return",    "section kind", "image header",
                               "scan line", "BREAK_LINE",   "BREAK_END"};

// Where the model stands in the call sequence; advance() moves it. A section goes SecKind,
// SecHeader, SecDone. A line of a read goes RdStart, RdScan, RdAfterScan, RdBreakLine, RdAwait and
// back to RdStart; the last line leaves RdAfterScan for RdBreakEnd and RdDone.
enum Stage {
    Idle,
    SecKind,
    SecHeader,
    SecDone,
    RdStart,
    RdScan,
    RdAfterScan,
    RdBreakLine,
    RdAwait,
    RdBreakEnd,
    RdDone
};

struct Event {
    Ev ev;
    Variant variant;
};

// Lines per input: a few pictures' worth, or with the script's long flag
// enough past the end of the data to reach the floor of bytesLeft.
constexpr size_t kLineCap = 2000;
constexpr size_t kLongLineCap = 20000;
constexpr size_t kCanary = 16;
constexpr uint8_t kCanaryByte = 0xC5;
constexpr size_t kBlockBufferBytes = 4106;

// section() puts these bytes into the shadow and onHeader() compares what the module hands over
// with them. Elements behind the last one listed are zero.
const uint8_t kImageHeaderBytes[52] = {0x34, 0, 0,    0, 0x44, 0, 0, 0, 0x40, 2, 0, 0, 0xD0, 2,
                                       0,    0, 0x40, 2, 0,    0, 1, 0, 0,    0, 1, 0, 0,    0,
                                       1,    0, 0,    0, 0,    0, 0, 0, 0,    0, 0, 0};

// A host buffer with canaries on both sides, at an odd address: the host
// promises the module no alignment.
template <size_t N> struct GuardedBuffer {
    // For N = 8 this is 41 bytes: 0 to 16 are canary, 17 to 24 the body, 25 to 40 canary again.
    // The extra byte in front moves the body off the alignment of the array.
    uint8_t raw[kCanary + 1 + N + kCanary];
    uint8_t *body() { return raw + kCanary + 1; }
    // Must run before canariesIntact(), since the array starts uninitialised. The body rises by
    // one per byte, wrapping at 256, so a write that lands shifted is visible too: fill(0x70)
    // gives 0x70, 0x71, 0x72.
    void fill(uint8_t pattern) {
        memset(raw, kCanaryByte, sizeof raw);
        for (size_t i = 0; i < N; i++)
            body()[i] = static_cast<uint8_t>(pattern + i);
    }
    bool canariesIntact() const {
        for (size_t i = 0; i < kCanary + 1; i++)
            if (raw[i] != kCanaryByte)
                return false;
        for (size_t i = kCanary + 1 + N; i < sizeof raw; i++)
            if (raw[i] != kCanaryByte)
                return false;
        return true;
    }
};

struct Harness;
Harness *gHarness; // the harness is single-threaded; user values are fuzzed freely

// Declared here because harnessRoutine() needs their addresses before Harness is complete. A plain
// function pointer carries no state, so there are two functions for each position, and the one
// that runs tells the harness which registration the module used. A call through an outdated
// registration then shows up as the wrong letter.
uint16_t breakA(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2);
uint16_t breakB(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2);
void kindA(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2);
void kindB(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2);
void headerA(const ImageHeader *header, uint64_t user1, uint64_t user2);
void headerB(const ImageHeader *header, uint64_t user1, uint64_t user2);
void scanA(const uint8_t *line, uint64_t user1, uint64_t user2);
void scanB(const uint8_t *line, uint64_t user1, uint64_t user2);

// Registered by runOp() under ids outside the four called ones. Its signature need not match a
// real routine, because reaching it at all ends the run.
void neverCalled(void) {
    fail("the module called an output routine it has no use for");
}

// Needs VA or VB: whatever is not VA gives the B routine. setCalled() deals with the null and the
// empty routine before it comes here.
SoRtn harnessRoutine(Called which, Variant v) {
    switch (which) {
    case kBreak:
        return reinterpret_cast<SoRtn>(v == VA ? breakA : breakB);
    case kKind:
        return reinterpret_cast<SoRtn>(v == VA ? kindA : kindB);
    case kHeader:
        return reinterpret_cast<SoRtn>(v == VA ? headerA : headerB);
    default:
        return reinterpret_cast<SoRtn>(v == VA ? scanA : scanB);
    }
}

// How the host answers one read.
struct ReadBehaviour {
    enum Kind : uint8_t {
        Honest,     // up to the count from the file's position
        ShortRead,  // at most `param` bytes, reported honestly
        WrongCount, // honest bytes, but `param` reported as the count
        Fail,       // nothing placed, 0 reported, position unchanged
    } kind = Honest;
    uint32_t param = 0;
};

struct FileScript {
    std::vector<ReadBehaviour> reads; // read i behaves as reads[i]; later ones are honest
    uint32_t ignoredSeeks = 0;        // bit i: seek i leaves the position alone
    bool ignoreLaterSeeks = false;    // seeks from 32 on are ignored

    // Called for the real and the model file alike, so that read or seek number i misbehaves the
    // same way in both and the two call lists stay comparable. The lambdas hold copies and do not
    // refer back to this object.
    void applyTo(FakeHostFile &file) const {
        std::vector<ReadBehaviour> behaviours = reads;
        // An answer is the number of bytes placed, then the number reported. With 4096 honest
        // bytes and a parameter of 100, ShortRead gives {100, 100} and WrongCount gives {4096,
        // 100}.
        file.answerRead = [behaviours](size_t index, uint32_t honest) {
            ReadBehaviour b = index < behaviours.size() ? behaviours[index] : ReadBehaviour{};
            switch (b.kind) {
            case ReadBehaviour::ShortRead: {
                uint32_t placed = honest < b.param ? honest : b.param;
                return FakeHostFile::ReadAnswer{placed, placed};
            }
            case ReadBehaviour::WrongCount:
                return FakeHostFile::ReadAnswer{honest, b.param};
            case ReadBehaviour::Fail:
                return FakeHostFile::ReadAnswer{0, 0};
            default:
                return FakeHostFile::ReadAnswer{honest, honest};
            }
        };
        uint32_t mask = ignoredSeeks;
        bool later = ignoreLaterSeeks;
        // A mask of 5 ignores seeks 0 and 2. The test against 32 has to come first, since shifting
        // a 32-bit value by 32 or more is undefined.
        file.ignoresSeek = [mask, later](size_t index) { return index < 32 ? (mask >> index) & 1 : later; };
        file.patternUnplaced = true;
    }
};

struct Harness {
    Script script;
    FileScript fileScript;
    // The order of these three members matters: modelFile is built from realFile's data and ref
    // from modelFile, and members are initialised in the order of declaration. The module works on
    // the first file and the reference on the second, so each has its own position and list of
    // calls.
    FakeHostFile realFile;
    FakeHostFile modelFile;
    ReferenceReader ref;

    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
    // The bytes of the local file record as they were when it was made. sync() requires them to
    // stay the same.
    uint8_t localImage[sizeof(LocalFile)];
    ProcBlock shadow; // what *proc must hold, bar the parts checked apart
    ProcBlock want;   // the shadow completed for one comparison
    // What is registered at each called position. advance() predicts calls from it, so a change to
    // the module's table that skips it makes the prediction wrong.
    Variant reg[kCalledCount] = {};
    // The count of live allocations the heap seam must report. Each host call that should allocate
    // or release adjusts it before the check.
    uint64_t expectedLive = 0;
    size_t realOpsSeen = 0;
    size_t modelOpsSeen = 0;

    Stage stage = Idle;
    // The answer the harness gave to the last BREAK_LINE call. advance() uses it when it leaves
    // RdAwait, after the routine has returned.
    uint16_t pendingAnswer = 0;
    uint8_t modelLine[72] = {};
    // Counts decoded lines over the whole input, not for one read.
    size_t lines = 0;
    // Set once the line cap is reached and not cleared again: from then on the harness's break
    // routines answer 1, whatever the script says.
    bool stopping = false;
    size_t lineCap = kLineCap;
    // Records saved by the host to go back to later. A slot that was not filled yet is all zeros,
    // so restoring it means position 0 and no lines left.
    uint8_t slots[4][8] = {};
    const char *step = "set-up";

    Harness(const uint8_t *file, size_t fileSize)
        : realFile(std::vector<uint8_t>(file, file + fileSize)), modelFile(realFile.data), ref(modelFile) {
        // Hooked to the real file alone, as the reference has no block buffer of the module's to
        // check. It looks at the proc block while the read is under way, so `proc` must be set
        // before the module touches the file.
        realFile.onRead = [this](const void *buffer, uint32_t count) {
            const BlockReader &r = proc->state.reader;
            CHECK(r.bufferHeld && buffer == r.bufferBase && count == 4096,
                  "%s: the module read %u bytes into %p, not 4096 into its block buffer", step, count,
                  buffer);
        };
        memset(&shadow, 0, sizeof shadow);
    }

    // --- the model's view of one VwStreamSection or VwStreamRead call

    void modelDecodeLine() {
        // Only the first 72 bytes have an expected value; verifyProc() takes the spill area behind
        // them from the live block.
        ref.decodeLine(modelLine);
        memcpy(shadow.state.lineBuf, modelLine, 72);
    }

    // Runs the model up to the next moment the host should regain control: a call of a harness
    // routine, or the return. The stage moves on before an event is returned, so the next call
    // resumes behind it. Registrations are looked up when their turn comes, so a change made
    // inside a routine counts at once. Two lines left, with harness routines throughout and
    // answers of 0, give scan line, BREAK_LINE, scan line, BREAK_END, return.
    Event advance() {
        for (;;) {
            switch (stage) {
            case Idle:
                fail("%s: an output routine was called outside VwStreamSection and VwStreamRead", step);
            case SecKind:
                stage = SecHeader;
                if (isHarness(reg[kKind]))
                    return {EvKind, reg[kKind]};
                break;
            case SecHeader:
                stage = SecDone;
                if (isHarness(reg[kHeader]))
                    return {EvHeader, reg[kHeader]};
                break;
            case SecDone:
            case RdDone:
                return {EvReturn, VNull};
            case RdStart:
                lines++;
                modelDecodeLine();
                stage = RdScan;
                break;
            case RdScan:
                stage = RdAfterScan;
                if (isHarness(reg[kScan]))
                    return {EvScan, reg[kScan]};
                break;
            case RdAfterScan:
                // The count drops after the scan routine has returned, so a record taken inside
                // that routine still includes the current line. It cannot wrap below 0: read()
                // enters RdStart only with lines left, and insideRoutine() does not change the
                // count.
                shadow.state.resume.linesLeft--;
                stage = shadow.state.resume.linesLeft == 0 ? RdBreakEnd : RdBreakLine;
                break;
            case RdBreakEnd:
                // Goes straight to RdDone, because the answer to BREAK_END has no effect: no lines
                // are left to pause before.
                stage = RdDone;
                if (isHarness(reg[kBreak]))
                    return {EvBreakEnd, reg[kBreak]};
                break;
            case RdBreakLine:
                if (isHarness(reg[kBreak])) {
                    // The model has to stop here and not decode the next line yet. The routine's
                    // own checks run against the current state, and its answer is not known until
                    // it returns.
                    stage = RdAwait;
                    return {EvBreakLine, reg[kBreak]};
                }
                stage = RdStart; // no routine of the host's: its answer is taken as 0
                break;
            case RdAwait:
                // A pause ends the call with linesLeft still above 0, so the next read goes on
                // with the following line.
                stage = pendingAnswer != 0 ? RdDone : RdStart;
                break;
            }
        }
    }

    // Moves the model on and compares its event with what the module just did. It must come before
    // the other checks in a routine, since it also brings the shadow and the reference up to the
    // state of this moment. For a return the variant has no meaning and is not compared.
    void expect(Ev ev, Variant variant) {
        Event e = advance();
        CHECK(e.ev == ev && (ev == EvReturn || e.variant == variant),
              "%s: the module made a %s call (routine %c) where the host expected a %s call (routine %c)",
              step, kEvName[ev], "-?AB"[variant], kEvName[e.ev], "-?AB"[e.variant]);
    }

    // --- checks at every point where the host regains control

    void verifyProc() {
        const ProcBlock &have = *proc;
        // The shadow stays untouched; the copy receives the reader fields from the reference.
        // memcpy takes padding along, which the memcmp below compares too.
        memcpy(&want, &shadow, sizeof want);
        BlockReader &r = want.state.reader;
        r.blockCount = static_cast<int16_t>(ref.count);
        r.windowEnd = ref.end;
        r.bufferHeld = ref.held ? 1 : 0;
        r.bytesLeft = static_cast<int16_t>(ref.left);
        const BlockReader &h = have.state.reader;
        // The harness cannot know the buffer's address in advance. It checks that the pointers
        // agree with each other, with the heap seam and with the reference's offset, and then
        // takes them over so that they compare equal.
        if (ref.held) {
            CHECK(h.bufferAlloc && h.bufferBase == h.bufferAlloc, "%s: block buffer pointers disagree", step);
            CHECK(heapSeamLiveBytes(h.bufferAlloc) == kBlockBufferBytes,
                  "%s: block buffer is not a live %zu-byte allocation", step, kBlockBufferBytes);
            CHECK(h.nextByte == h.bufferBase + ref.at, "%s: nextByte at buffer offset %td, reference at %u",
                  step, h.nextByte - h.bufferBase, ref.at);
            r.bufferAlloc = h.bufferAlloc;
            r.bufferBase = h.bufferBase;
            r.nextByte = h.nextByte;
        } else {
            r.bufferAlloc = nullptr; // no pointer into a buffer that is not held
            r.bufferBase = nullptr;
            r.nextByte = nullptr;
        }
        // Runs may spill behind byte 71, never behind byte 328.
        memcpy(want.state.lineBuf + 72, have.state.lineBuf + 72, 329 - 72);
        if (memcmp(&have, &want, sizeof want) == 0)
            return;
        // Reached after a mismatch, to report the first byte that differs.
        const uint8_t *hb = reinterpret_cast<const uint8_t *>(&have);
        const uint8_t *wb = reinterpret_cast<const uint8_t *>(&want);
        for (size_t i = 0; i < sizeof want; i++)
            CHECK(hb[i] == wb[i], "%s: proc block byte %zu is 0x%02x, the host expects 0x%02x", step, i,
                  hb[i], wb[i]);
    }

    // Compares the host file calls made since the last sync, then marks them as seen. The equal
    // counts checked first are what keep the index into the model's list in range. An extra,
    // missing or reordered read or seek fails here even if the decoded lines are right.
    void verifyFileOps() {
        const std::vector<FakeHostFile::Op> &real = realFile.ops;
        const std::vector<FakeHostFile::Op> &model = modelFile.ops;
        CHECK(real.size() - realOpsSeen == model.size() - modelOpsSeen,
              "%s: the module made %zu host file calls, the reference %zu", step, real.size() - realOpsSeen,
              model.size() - modelOpsSeen);
        for (size_t i = 0; realOpsSeen + i < real.size(); i++) {
            const FakeHostFile::Op &a = real[realOpsSeen + i];
            const FakeHostFile::Op &b = model[modelOpsSeen + i];
            CHECK(a == b, "%s: host file call %zu: module %s at %u (%u, %u), reference %s at %u (%u, %u)",
                  step, realOpsSeen + i, a.kind == FakeHostFile::Op::Read ? "read" : "seek", a.position,
                  a.count, a.delivered, b.kind == FakeHostFile::Op::Read ? "read" : "seek", b.position,
                  b.count, b.delivered);
        }
        realOpsSeen = real.size();
        modelOpsSeen = model.size();
    }

    // Runs whenever the host regains control. The shadow, the reference and expectedLive must
    // already describe the new state, so each caller updates them first. It uses both the proc
    // block and the local file record, so neither may be null.
    void sync() {
        verifyProc();
        verifyFileOps();
        HeapSeamCounts counts = heapSeamCounts();
        CHECK(counts.badFrees == 0, "%s: the module released something it had not allocated", step);
        CHECK(counts.live == expectedLive, "%s: %llu live allocations, the host expects %llu", step,
              static_cast<unsigned long long>(counts.live), static_cast<unsigned long long>(expectedLive));
        CHECK(memcmp(local, localImage, sizeof localImage) == 0, "%s: the local file record changed", step);
        CHECK(realFile.host.read && realFile.host.seek && !realFile.host.slot0 && !realFile.host.slot2,
              "%s: the host file object changed", step);
    }

    // --- host calls, each checked

    void tell() {
        CHECK(VwStreamTell(local, proc) == STATUS_OK, "%s: VwStreamTell status", step);
        // The position comes from the reference and not from the module, so a wrong savedPos shows
        // up in the block comparison that follows.
        shadow.state.resume.savedPos = ref.position();
        sync();
    }

    // The module writes into a guarded buffer and the caller gets a copy. The fill pattern makes a
    // byte the module left unwritten differ from the record, unless it happens to match.
    void getData(uint8_t out[8]) {
        GuardedBuffer<8> buffer;
        buffer.fill(0x3C);
        VwGetData(buffer.body(), proc);
        CHECK(buffer.canariesIntact(), "%s: VwGetData wrote outside the host's 8 bytes", step);
        CHECK(memcmp(buffer.body(), &shadow.state.resume, 8) == 0, "%s: VwGetData handed over another record",
              step);
        memcpy(out, buffer.body(), 8);
        sync();
    }

    // Replaces the record only. The reference does not move until seek() is called, so a record
    // set without a seek must leave the reading position alone.
    void setData(const uint8_t in[8]) {
        GuardedBuffer<8> buffer;
        buffer.fill(0);
        memcpy(buffer.body(), in, 8);
        VwSetData(buffer.body(), proc);
        CHECK(buffer.canariesIntact() && memcmp(buffer.body(), in, 8) == 0,
              "%s: VwSetData wrote to the host's bytes", step);
        memcpy(&shadow.state.resume, in, 8);
        sync();
    }

    void seek() {
        CHECK(VwStreamSeek(local, proc) == STATUS_OK, "%s: VwStreamSeek status", step);
        // Uses the savedPos last put into the record, whether by tell(), setData() or a restored
        // slot.
        ref.seek(shadow.state.resume.savedPos);
        sync();
    }

    void setUser(uint64_t user1, uint64_t user2) {
        VwSetUser(user1, user2, proc);
        shadow.user1 = user1;
        shadow.user2 = user2;
        sync();
    }

    // Checks what VwSetSoRtn may change without a second copy of the id map:
    // one position at most, the four known ones only for their own ids.
    void setSoRtn(int16_t id, SoRtn routine) {
        SoRtn before[SORTN_POSITIONS];
        memcpy(before, proc->SoRtnTable, sizeof before);
        VwSetSoRtn(id, routine, proc);
        // Registering null must store the module's empty routine instead.
        SoRtn want = routine ? routine : SODummy;
        // Ids outside this range must leave the whole table unchanged.
        bool mapped = id >= 1 && id <= 145 && id != 119 && id != 120;
        int changed = 0;
        for (int p = 0; p < SORTN_POSITIONS; p++) {
            // Registering the routine that is already there changes nothing, which is why a count
            // of 0 passes below.
            if (proc->SoRtnTable[p] == before[p])
                continue;
            changed++;
            CHECK(mapped && proc->SoRtnTable[p] == want && p != 126 && p != 127,
                  "%s: VwSetSoRtn(%d) changed position %d", step, id, p);
        }
        CHECK(changed <= 1, "%s: VwSetSoRtn(%d) changed %d positions", step, id, changed);
        for (int c = 0; c < kCalledCount; c++) {
            SoRtn now = proc->SoRtnTable[kCalledPosition[c]];
            if (id == kCalledId[c])
                CHECK(now == want, "%s: VwSetSoRtn(%d) missed position %d", step, id, kCalledPosition[c]);
            else
                CHECK(now == before[kCalledPosition[c]], "%s: VwSetSoRtn(%d) hit position %d", step, id,
                      kCalledPosition[c]);
        }
        // Positions of the other ids are not known here, so the table is taken over from the
        // module once the checks above have limited what may differ.
        memcpy(shadow.SoRtnTable, proc->SoRtnTable, sizeof shadow.SoRtnTable);
        sync();
    }

    // Registrations for the four called ids must go through here, because this is where `reg` is
    // kept in step with the module's table.
    void setCalled(Called which, Variant v) {
        SoRtn routine = v == VNull ? nullptr : v == VDummy ? SODummy : harnessRoutine(which, v);
        setSoRtn(kCalledId[which], routine);
        // A null routine registers the empty one.
        reg[which] = v == VNull ? VDummy : v;
    }

    // VwLocalUp on the current block: a new record for the same host file,
    // or none when `failNth` makes an allocation fail. The old record, if a
    // new one came, is released with VwLocalDown.
    void localUp(uint64_t failNth) {
        // Starts from an address that is not null, so that the null expected after a failed call
        // must have been written by the module.
        LocalFile *made = reinterpret_cast<LocalFile *>(uintptr_t{1});
        heapSeamFailRequest(failNth);
        VwLocalUp(&realFile.host, &made, proc);
        heapSeamFailRequest(0);
        // The table is expected to be reset even when an allocation fails, so this comes before
        // the two outcomes. Callers have to register their routines again afterwards.
        for (int p = 0; p < SORTN_POSITIONS; p++)
            shadow.SoRtnTable[p] = p == 126 || p == 127 ? nullptr : SODummy;
        for (Variant &v : reg)
            v = VDummy;
        if (failNth) {
            CHECK(made == nullptr, "%s: VwLocalUp with allocation %llu failing made a record", step,
                  static_cast<unsigned long long>(failNth));
        } else {
            CHECK(made != nullptr, "%s: VwLocalUp made no record", step);
            CHECK(made->reserved1 == 0 && made->reserved2 == 0 && made->hostFile == &realFile.host &&
                      made->selfPtr == made && heapSeamLiveBytes(made) == sizeof(LocalFile),
                  "%s: VwLocalUp made a bad record", step);
            CHECK(made->localBuf && heapSeamLiveBytes(made->localBuf) == made->localBufSize,
                  "%s: VwLocalUp's local buffer", step);
            // Two allocations: the record and its local buffer. This is why a failNth of 1 or 2
            // makes the call fail at one or the other.
            expectedLive += 2;
        }
        if (made) {
            // The new record is in place before the old one is released. After a failed call the
            // old record simply stays in use.
            LocalFile *old = local;
            local = made;
            memcpy(localImage, local, sizeof localImage);
            if (old) {
                HostFile *back = nullptr;
                VwLocalDown(old, &back);
                CHECK(back == &realFile.host, "%s: VwLocalDown handed back another host file", step);
                expectedLive -= 2;
            }
        }
        if (local)
            sync();
    }

    // The caller must have released the previous block, since `proc` is overwritten. A failed
    // first attempt may not leave an allocation behind. A fresh block is expected to be zero apart
    // from its pointer to itself, so its routines are null, not empty, until localUp() or a
    // registration fills them.
    void allocProc(bool failFirst) {
        if (failFirst) {
            heapSeamFailRequest(1);
            ProcBlock *none = VwAllocProc();
            heapSeamFailRequest(0);
            CHECK(none == nullptr, "%s: VwAllocProc with its allocation failing gave a block", step);
            CHECK(heapSeamCounts().live == expectedLive, "%s: a failed VwAllocProc left an allocation", step);
        }
        proc = VwAllocProc();
        CHECK(proc != nullptr, "%s: VwAllocProc", step);
        expectedLive++;
        memset(&shadow, 0, sizeof shadow);
        shadow.selfPtr = proc;
        ref.reset();
        for (Variant &v : reg)
            v = VNull;
        stage = Idle;
    }

    // Expects exactly one allocation to go. The block buffer is a separate one, so callers close
    // an open document first. No sync() may follow until allocProc() has made a new block.
    void freeProc() {
        VwFreeProc(proc);
        expectedLive--;
        proc = nullptr;
        CHECK(heapSeamCounts().live == expectedLive, "%s: VwFreeProc released %s", step, "the wrong amount");
    }

    void open(uint16_t typeId, bool failAlloc) {
        GuardedBuffer<sizeof(FilterInfo)> info;
        info.fill(0x70);
        // Includes the canaries, so a refused or failed open can be compared as a whole: it must
        // not have written a byte.
        GuardedBuffer<sizeof(FilterInfo)> before = info;
        // The host hands the file over at its start.
        realFile.position = 0;
        modelFile.position = 0;
        if (failAlloc)
            heapSeamFailRequest(1);
        int16_t status =
            VwStreamOpen(local, typeId, nullptr, reinterpret_cast<FilterInfo *>(info.body()), proc);
        heapSeamFailRequest(0);
        CHECK(info.canariesIntact(), "%s: VwStreamOpen wrote outside the filter info record", step);
        // A refused open must leave the proc block as it was, including a document that is already
        // open, so neither the shadow nor the reference changes here.
        if (typeId != FILEID_MACPAINT) {
            CHECK(status == STATUS_WRONGTYPE, "%s: VwStreamOpen(%u) gave %d", step, typeId, status);
            CHECK(memcmp(&info, &before, sizeof info) == 0, "%s: a refused open wrote the filter info", step);
            sync();
            return;
        }
        // Once the type is accepted the reading state is expected to be cleared, also when the
        // buffer allocation then fails.
        memset(&shadow.state, 0, READING_STATE_BYTES);
        if (failAlloc) {
            CHECK(status == STATUS_NOMEMORY, "%s: VwStreamOpen without memory gave %d", step, status);
            CHECK(memcmp(&info, &before, sizeof info) == 0, "%s: a failed open wrote the filter info", step);
            ref.reset();
            sync();
            return;
        }
        CHECK(status == STATUS_OK, "%s: VwStreamOpen gave %d", step, status);
        expectedLive++;
        static const uint8_t kInfoHead[8] = {4, 0, 0, 0, 0x00, 0x01, 0x03, 0x00};
        // Bytes 8 to 23 must still hold the fill pattern. The 16 bytes compared from 24 on are the
        // 15 letters of the name and its terminating zero.
        CHECK(memcmp(info.body(), kInfoHead, 8) == 0 && memcmp(info.body() + 8, before.body() + 8, 16) == 0 &&
                  memcmp(info.body() + 24, "Macintosh Paint", 16) == 0,
              "%s: the filter info record after open", step);
        // Makes the reference do its own opening calls on the model file, which sync() then
        // compares with the module's.
        ref.open();
        sync();
    }

    // May be called with nothing open. The reference and the allocation count then stay as they
    // are, and sync() checks that the module changed nothing either.
    void close() {
        VwStreamClose(local, proc);
        if (ref.held) {
            ref.close();
            expectedLive--;
        }
        sync();
    }

    void section() {
        // The header and the line count go into the shadow before the call, because the routines
        // called from inside it run sync() and the module must have set both by then.
        memcpy(&shadow.state.imageHeader, kImageHeaderBytes, sizeof kImageHeaderBytes);
        shadow.state.resume.linesLeft = MACPAINT_HEIGHT;
        stage = SecKind;
        CHECK(VwStreamSection(local, proc) == STATUS_OK, "%s: VwStreamSection status", step);
        // Finds calls the module left out: if the model still expects one, its event is not a
        // return.
        expect(EvReturn, VNull);
        // With the stage at Idle, an output routine called outside a section or a read fails in
        // advance().
        stage = Idle;
        sync();
    }

    void read() {
        // Lines that no routine of the host's sees cannot be capped from
        // inside; keep them to one picture's worth.
        if (!isHarness(reg[kBreak]) && !isHarness(reg[kScan]) &&
            shadow.state.resume.linesLeft > MACPAINT_HEIGHT) {
            // Replaces the two bytes of the line count, low byte first, and keeps the rest of the
            // record.
            uint8_t record[8];
            memcpy(record, &shadow.state.resume, 8);
            record[4] = MACPAINT_HEIGHT & 0xFF;
            record[5] = MACPAINT_HEIGHT >> 8;
            setData(record);
        }
        // With no lines left the call delivers nothing and fetches nothing.
        stage = shadow.state.resume.linesLeft == 0 ? RdDone : RdStart;
        CHECK(VwStreamRead(local, proc) == STATUS_OK, "%s: VwStreamRead status", step);
        // Also catches the model up. Lines that no harness routine saw are decoded here in one go,
        // before sync() compares the final state.
        expect(EvReturn, VNull);
        stage = Idle;
        sync();
    }

    // --- what the host does from inside an output routine

    void insideRoutine(uint8_t b) {
        uint8_t record[8];
        switch (b & 7) {
        case 1:
            tell();
            getData(slots[(b >> 5) & 3]);
            break;
        case 2:
            // The new values depend on the old ones and on the byte, so a module that kept earlier
            // copies would hand outdated values to the next routine.
            setUser(shadow.user1 * 0x9E3779B97F4A7C15ull + b, ~shadow.user2 ^ b);
            break;
        case 3:
        case 4: {
            // Keep one of the two in the host's hands while many lines are
            // left, so that the line cap can still end the call.
            Called which = (b & 7) == 3 ? kScan : kBreak;
            Called other = which == kScan ? kBreak : kScan;
            Variant v = static_cast<Variant>((b >> 3) & 3);
            if (!isHarness(v) && !isHarness(reg[other]) && shadow.state.resume.linesLeft > MACPAINT_HEIGHT)
                v = VA;
            setCalled(which, v);
            break;
        }
        case 5:
            setCalled((b & 0x40) ? kKind : kHeader, static_cast<Variant>((b >> 3) & 3));
            break;
        case 6:
            tell();
            break;
        case 7:
            getData(record);
            break;
        default:
            break;
        }
    }

    // Values set inside one routine must already reach the next one, even within the same call of
    // the module.
    void checkUsers(uint64_t user1, uint64_t user2) {
        CHECK(user1 == shadow.user1 && user2 == shadow.user2, "%s: an output routine got stale user values",
              step);
    }

    // --- the script

    void readFileScript() {
        uint8_t head = script.byte();
        fileScript.ignoreLaterSeeks = head & 0x80;
        if (head & 0x20)
            lineCap = kLongLineCap;
        static const uint32_t kCounts[] = {0,           1,           4095,   4096,          4097, 65535,
                                           65536 + 100, 0xFFFFFFFFu, 0x8000, 0xFFFF,        100,  512,
                                           904,         2048,        65536,  0x10000 + 4096};
        for (int n = head & 15; n > 0; n--) {
            ReadBehaviour behaviour;
            behaviour.kind = static_cast<ReadBehaviour::Kind>(script.byte() % 4);
            uint16_t param = script.u16();
            // A parameter of 18 picks entry 18 % 16 = 2, which is 4095. From 0x100 on the value is
            // used as it stands, so counts above 65535 can come only from the table.
            behaviour.param = param < 0x100 ? kCounts[param % 16] : param;
            fileScript.reads.push_back(behaviour);
        }
        fileScript.ignoredSeeks = (head & 0x40) ? script.u32() : 0;
        fileScript.applyTo(realFile);
        fileScript.applyTo(modelFile);
    }

    // The code is taken modulo 14, so every byte is a valid operation: 17 means 3, the restore.
    // The argument byte is consumed even by operations that ignore it, which gives them all the
    // same two-byte start.
    void runOp(uint8_t op) {
        uint8_t arg = script.byte();
        switch (op % 14) {
        case 0:
            step = "VwStreamRead";
            // Once the cap is reached further reads are skipped, while the other operations of the
            // script still run.
            if (lines < lineCap)
                read();
            break;
        case 1:
            step = "VwStreamSection";
            section();
            break;
        case 2:
            step = "record";
            tell();
            getData(slots[arg & 3]);
            break;
        case 3:
            step = "restore";
            setData(slots[arg & 3]);
            seek();
            break;
        case 4: {
            step = "VwSetData";
            uint8_t record[8];
            for (uint8_t &b : record)
                b = script.byte();
            if (arg & 2) { // mostly a line count inside the picture
                // Gives 0 to 720: 65535 becomes 645. Without this bit the count from the script is
                // used unchanged.
                uint16_t linesLeft = static_cast<uint16_t>((record[4] | record[5] << 8) % 721);
                memcpy(record + 4, &linesLeft, 2);
            }
            setData(record);
            if (arg & 1)
                seek();
            break;
        }
        case 5:
            step = "VwStreamSeek";
            seek();
            break;
        case 6:
            step = "VwStreamTell";
            tell();
            break;
        case 7: {
            step = "VwSetUser";
            // Read in its own statement, because the order in which function arguments are
            // evaluated is not fixed and the two values could change places.
            uint64_t user1 = script.u64();
            setUser(user1, script.u64());
            break;
        }
        case 8:
            step = "VwSetSoRtn";
            // Values 0 to 3 name a called position; 4 to 7 take an id from the script instead.
            if ((arg & 7) < kCalledCount) {
                setCalled(static_cast<Called>(arg & 7), static_cast<Variant>((arg >> 3) & 3));
            } else {
                int16_t id = static_cast<int16_t>(script.u16());
                // Without bit 3 the id is reduced to a small one, so that more of them hit the
                // table. An id that matches a called one in its low byte only, such as 261 for 5,
                // is kept whole: it must not be taken for 5.
                if (id % 256 != 5 && id % 256 != 18 && id % 256 != 26 && id % 256 != 30)
                    id = static_cast<int16_t>(arg & 8 ? id : id % 256);
                bool known = id == SORTN_BREAK || id == SORTN_SECTIONKIND || id == SORTN_IMAGEHEADER ||
                             id == SORTN_SCANLINE;
                // The four called ids are left out, since registering them here would bypass
                // `reg`.
                if (!known)
                    setSoRtn(id, (arg & 0x10) ? nullptr : reinterpret_cast<SoRtn>(neverCalled));
            }
            break;
        case 9:
            step = "VwStreamClose";
            close();
            break;
        case 10: {
            step = "VwStreamOpen";
            uint16_t typeId = (arg & 0x80) ? script.u16() : FILEID_MACPAINT;
            // The host closes a document before it opens the next one.
            if (ref.held && typeId == FILEID_MACPAINT)
                typeId = FILEID_MACPAINT + 1;
            open(typeId, (arg & 0x40) && typeId == FILEID_MACPAINT);
            break;
        }
        case 11:
            step = "new proc block";
            // The block buffer has to go first, because freeProc() accounts for the proc block
            // alone.
            if (ref.held)
                close();
            freeProc();
            allocProc(arg & 1);
            // Without this step the new block keeps its null routines. An argument of 0x0E runs it
            // with the second allocation failing; 0x02 runs it without a failure.
            if (arg & 2)
                localUp((arg & 4) ? 1 + ((arg >> 3) & 1) : 0);
            sync();
            break;
        case 12:
            step = "VwLocalUp";
            localUp((arg & 4) ? 1 + ((arg >> 3) & 1) : 0);
            break;
        case 13: {
            step = "VwGetData";
            uint8_t record[8];
            getData(record);
            break;
        }
        }
    }

    // The set-up order is fixed: localUp() needs a proc block, it resets the routine table and so
    // must precede the registrations, and a section is read from an open document. With an empty
    // script this still covers opening, a section, a read and closing.
    void run() {
        heapSeamResetCounts();
        // The live count at the start is the baseline; the end of the run must come back to it.
        expectedLive = heapSeamCounts().live;
        readFileScript();
        step = "set-up";
        allocProc(false);
        localUp(0);
        setUser(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull);
        for (int c = 0; c < kCalledCount; c++)
            setCalled(static_cast<Called>(c), VA);
        open(FILEID_MACPAINT, false);
        section();
        while (!script.done())
            runOp(script.byte());
        step = "finish";
        // The script is used up by now, so break routines get 0 and the read runs on to its last
        // line or to the line cap.
        if (lines < lineCap)
            read();
        tell();
        if (ref.held)
            close();
        HostFile *back = nullptr;
        VwLocalDown(local, &back);
        CHECK(back == &realFile.host, "%s: VwLocalDown handed back another host file", step);
        expectedLive -= 2;
        // sync() cannot be used from here on, as the record is gone. What is left to check is the
        // allocation balance below.
        local = nullptr;
        freeProc();
        HeapSeamCounts counts = heapSeamCounts();
        CHECK(counts.live == expectedLive && counts.badFrees == 0, "finish: allocations not released");
    }
};

// The order matters: the state the module had when it called is checked before the host's action
// changes it. The actions then sync for themselves.
void afterCall(Harness &h, uint8_t b) {
    h.sync();
    h.insideRoutine(b);
}

uint16_t onBreak(Variant v, uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    bool end = code == BREAK_END;
    CHECK(code == BREAK_END || code == BREAK_LINE, "%s: break code %u", h.step, code);
    // Brings the model to this call, so that the user values and the state checked below are those
    // of this moment.
    h.expect(end ? EvBreakEnd : EvBreakLine, v);
    CHECK(zero == 0, "%s: the break routine's second argument is %u", h.step, zero);
    h.checkUsers(user1, user2);
    uint8_t b = h.script.byte();
    afterCall(h, b);
    // Answers with only the upper byte set must pause as well.
    uint16_t answer = (b & 0x80) ? ((b & 0x10) ? 0x100 : 1) : 0;
    if (h.lines >= h.lineCap)
        h.stopping = true;
    if (h.stopping)
        answer = 1;
    // The answer to BREAK_END is returned but not kept, as the model does not wait for one there.
    if (!end)
        h.pendingAnswer = answer;
    return answer;
}

void onKind(Variant v, uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    h.expect(EvKind, v);
    CHECK(kind == SECTIONKIND_IMAGE && zero1 == 0 && zero2 == 0, "%s: section kind arguments", h.step);
    h.checkUsers(user1, user2);
    afterCall(h, h.script.byte());
}

void onHeader(Variant v, const ImageHeader *header, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    h.expect(EvHeader, v);
    // The pointer must lead into the proc block itself; a copy with the same bytes fails.
    CHECK(header == &h.proc->state.imageHeader, "%s: the image header is not the proc block's", h.step);
    CHECK(memcmp(header, kImageHeaderBytes, 52) == 0, "%s: image header bytes", h.step);
    h.checkUsers(user1, user2);
    afterCall(h, h.script.byte());
}

void onScan(Variant v, const uint8_t *line, uint64_t user1, uint64_t user2) {
    Harness &h = *gHarness;
    // Has the model decode this line, if it has not yet, so it must run before the comparison with
    // modelLine below.
    h.expect(EvScan, v);
    CHECK(line == h.proc->state.lineBuf, "%s: the scan line is not lineBuf", h.step);
    for (int i = 0; i < 72; i++)
        CHECK(line[i] == h.modelLine[i], "%s: line %zu byte %d is 0x%02x, the reference gives 0x%02x", h.step,
              h.lines, i, line[i], h.modelLine[i]);
    h.checkUsers(user1, user2);
    // Only a break routine can end a read early. If none of the harness's is registered when the
    // cap is reached, one is put in here, and with `stopping` set it answers 1.
    if (h.lines >= h.lineCap && !h.stopping) {
        h.stopping = true;
        if (!isHarness(h.reg[kBreak]))
            h.setCalled(kBreak, VA);
    }
    afterCall(h, h.script.byte());
}

uint16_t breakA(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    return onBreak(VA, code, zero, user1, user2);
}
uint16_t breakB(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    return onBreak(VB, code, zero, user1, user2);
}
void kindA(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    onKind(VA, kind, zero1, zero2, user1, user2);
}
void kindB(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    onKind(VB, kind, zero1, zero2, user1, user2);
}
void headerA(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    onHeader(VA, header, user1, user2);
}
void headerB(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    onHeader(VB, header, user1, user2);
}
void scanA(const uint8_t *line, uint64_t user1, uint64_t user2) {
    onScan(VA, line, user1, user2);
}
void scanB(const uint8_t *line, uint64_t user1, uint64_t user2) {
    onScan(VB, line, user1, user2);
}

} // namespace

// An input is the file, then the script, then the script's length in two bytes, low byte first.
// Ten bytes ending in 03 00 give a file of 5 bytes and a script of 3. A length that is too large
// makes everything script and leaves the file empty; an input under two bytes is all file.
void runProtocolInput(const uint8_t *data, size_t size) {
    size_t scriptBytes = 0;
    if (size >= 2) {
        scriptBytes = data[size - 2] | size_t{data[size - 1]} << 8;
        size -= 2;
        if (scriptBytes > size)
            scriptBytes = size;
    }
    size_t fileBytes = size - scriptBytes;
    Harness *harness = new Harness(data, fileBytes);
    // The script is not copied, so the input must stay valid until the run ends.
    harness->script.bytes = data + fileBytes;
    harness->script.size = scriptBytes;
    // Must be set before run(): the output routines get no pointer to the harness and find it
    // here.
    gHarness = harness;
    harness->run();
    gHarness = nullptr;
    delete harness;
}
