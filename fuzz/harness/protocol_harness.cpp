// SPDX-License-Identifier: MIT
// The fuzzed host's own part: its calls into the module, each checked against
// the reference reader, the proc block model and the heap, and the order in
// which it expects the module's output-routine calls.
#include "protocol_harness.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "harness.h"
#include "heap_seam.h"
#include "host_operations.h"

Harness *gHarness;

namespace {

constexpr size_t kCanary = 16;
constexpr uint8_t kCanaryByte = 0xC5;

// Positions 126 and 127 belong to no id: VwLocalUp leaves them null and
// VwSetSoRtn never reaches them.
bool positionOfNoId(int p) {
    return p == 126 || p == 127;
}

const char *const kOutputCallName[] = {"return",    "section kind", "image header",
                                       "scan line", "BREAK_LINE",   "BREAK_END"};

// A host buffer with canaries on both sides, at an odd address: the host
// promises the module no alignment.
template <size_t N> struct GuardedBuffer {
    uint8_t raw[kCanary + 1 + N + kCanary];
    uint8_t *body() { return raw + kCanary + 1; }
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

// What a routine handed to VwSetSoRtn is, for the trace: no address.
char routineLetter(SoRtn routine) {
    if (routine == nullptr)
        return '-';
    if (routine == SODummy)
        return '?';
    if (routine == reinterpret_cast<SoRtn>(neverCalledRoutine))
        return 'N';
    for (int c = 0; c < kCalledRoutines; c++) {
        if (routine == ownRoutine(static_cast<CalledRoutine>(c), kOwnRoutineA))
            return 'A';
        if (routine == ownRoutine(static_cast<CalledRoutine>(c), kOwnRoutineB))
            return 'B';
    }
    return '!';
}

} // namespace

void CallTrace::add(const char *call) {
    for (const char *c = call; *c; c++)
        hash = (hash ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    hash = (hash ^ '\n') * 0x100000001B3ull;
    calls++;
    if (print)
        fprintf(print, "%s\n", call);
}

void Harness::note(const char *format, ...) {
    if (!trace)
        return;
    char call[160];
    va_list args;
    va_start(args, format);
    vsnprintf(call, sizeof call, format, args);
    va_end(args);
    trace->add(call);
}

Harness::Harness(const FuzzInput &input)
    : script(input.script), moduleFile(std::vector<uint8_t>(input.file, input.file + input.fileBytes)),
      referenceFile(moduleFile.data), reference(referenceFile) {
    moduleFile.onRead = [this](const void *buffer, uint32_t count) {
        const BlockReader &r = proc->state.reader;
        CHECK(r.bufferHeld && buffer == r.bufferBase && count == 4096,
              "%s: the module read %u bytes into %p, not 4096 into its block buffer", step, count, buffer);
    };
    ScriptHead head = readScriptHead(script);
    head.faults.applyTo(moduleFile);
    head.faults.applyTo(referenceFile);
    lineCap = head.lineCap;
}

// --- the order of output-routine calls

// Moves the host's view of the module on to its next output-routine call,
// or to its return, decoding each line with the reference as it comes.
ExpectedCall Harness::advance() {
    for (;;) {
        switch (stage) {
        case kNoCallExpected:
            fail("%s: an output routine was called outside VwStreamSection and VwStreamRead", step);
        case kSectionKindNext:
            stage = kImageHeaderNext;
            if (isOwnRoutine(registered[kSectionKindRoutine]))
                return {kSectionKindCall, registered[kSectionKindRoutine]};
            break;
        case kImageHeaderNext:
            stage = kSectionReturns;
            if (isOwnRoutine(registered[kImageHeaderRoutine]))
                return {kImageHeaderCall, registered[kImageHeaderRoutine]};
            break;
        case kSectionReturns:
        case kReadReturns:
            return {kReturn, kNullRoutine};
        case kLineDecodesNext:
            linesDecoded++;
            reference.decodeLine(expectedLine);
            memcpy(model.expected.state.lineBuf, expectedLine, 72);
            stage = kScanLineNext;
            break;
        case kScanLineNext:
            stage = kLineCountNext;
            if (isOwnRoutine(registered[kScanLineRoutine]))
                return {kScanLineCall, registered[kScanLineRoutine]};
            break;
        case kLineCountNext:
            // A scan-line routine that left no lines to deliver ends the call.
            if (model.expected.state.resume.linesLeft == 0) {
                stage = kReadReturns;
                break;
            }
            model.expected.state.resume.linesLeft--;
            stage = model.expected.state.resume.linesLeft == 0 ? kBreakEndNext : kBreakLineNext;
            break;
        case kBreakEndNext:
            stage = kReadReturns;
            if (isOwnRoutine(registered[kBreakRoutine]))
                return {kBreakEndCall, registered[kBreakRoutine]};
            break;
        case kBreakLineNext:
            if (isOwnRoutine(registered[kBreakRoutine])) {
                stage = kBreakAnswerNext;
                return {kBreakLineCall, registered[kBreakRoutine]};
            }
            stage = kLineDecodesNext; // no routine of the host's: its answer is taken as 0
            break;
        case kBreakAnswerNext:
            // A routine that left no lines to deliver ends the call too.
            stage = breakAnswer != 0 || model.expected.state.resume.linesLeft == 0 ? kReadReturns
                                                                                   : kLineDecodesNext;
            break;
        }
    }
}

void Harness::expect(OutputCall call, Registered routine) {
    note("%s %c", kOutputCallName[call], kRegisteredLetter[routine]);
    ExpectedCall e = advance();
    CHECK(e.call == call && (call == kReturn || e.routine == routine),
          "%s: the module made a %s call (routine %c) where the host expected a %s call (routine %c)", step,
          kOutputCallName[call], kRegisteredLetter[routine], kOutputCallName[e.call],
          kRegisteredLetter[e.routine]);
}

// --- checks at every point where the host regains control

void Harness::verifyFileOps() {
    const std::vector<FakeHostFile::Op> &have = moduleFile.ops;
    const std::vector<FakeHostFile::Op> &want = referenceFile.ops;
    CHECK(have.size() - moduleFileOpsChecked == want.size() - referenceFileOpsChecked,
          "%s: the module made %zu host file calls, the reference %zu", step,
          have.size() - moduleFileOpsChecked, want.size() - referenceFileOpsChecked);
    for (size_t i = 0; moduleFileOpsChecked + i < have.size(); i++) {
        const FakeHostFile::Op &a = have[moduleFileOpsChecked + i];
        const FakeHostFile::Op &b = want[referenceFileOpsChecked + i];
        CHECK(a == b, "%s: host file call %zu: module %s at %u (%u, %u), reference %s at %u (%u, %u)", step,
              moduleFileOpsChecked + i, a.kind == FakeHostFile::Op::Read ? "read" : "seek", a.position,
              a.count, a.delivered, b.kind == FakeHostFile::Op::Read ? "read" : "seek", b.position, b.count,
              b.delivered);
    }
    moduleFileOpsChecked = have.size();
    referenceFileOpsChecked = want.size();
}

void Harness::sync() {
    model.verify(*proc, reference, step);
    verifyFileOps();
    HeapSeamCounts counts = heapSeamCounts();
    CHECK(counts.badFrees == 0, "%s: the module released something it had not allocated", step);
    CHECK(counts.live == liveAllocations, "%s: %llu live allocations, the host expects %llu", step,
          static_cast<unsigned long long>(counts.live), static_cast<unsigned long long>(liveAllocations));
    CHECK(memcmp(local, localFileBytes, sizeof localFileBytes) == 0, "%s: the local file record changed",
          step);
    CHECK(moduleFile.host.read && moduleFile.host.seek && !moduleFile.host.slot0 && !moduleFile.host.slot2,
          "%s: the host file object changed", step);
}

void Harness::checkUsers(uint64_t user1, uint64_t user2) {
    CHECK(user1 == model.expected.user1 && user2 == model.expected.user2,
          "%s: an output routine got stale user values", step);
}

// --- host calls, each checked

void Harness::tell() {
    int16_t status = VwStreamTell(local, proc);
    note("VwStreamTell %d", status);
    CHECK(status == STATUS_OK, "%s: VwStreamTell status", step);
    model.expected.state.resume.savedPos = reference.position();
    sync();
}

void Harness::getData(uint8_t out[8]) {
    GuardedBuffer<8> buffer;
    buffer.fill(0x3C);
    VwGetData(buffer.body(), proc);
    const uint8_t *got = buffer.body();
    note("VwGetData %02x%02x%02x%02x%02x%02x%02x%02x", got[0], got[1], got[2], got[3], got[4], got[5], got[6],
         got[7]);
    CHECK(buffer.canariesIntact(), "%s: VwGetData wrote outside the host's 8 bytes", step);
    CHECK(memcmp(buffer.body(), &model.expected.state.resume, 8) == 0,
          "%s: VwGetData handed over another record", step);
    memcpy(out, buffer.body(), 8);
    sync();
}

void Harness::setData(const uint8_t in[8]) {
    GuardedBuffer<8> buffer;
    buffer.fill(0);
    memcpy(buffer.body(), in, 8);
    note("VwSetData %02x%02x%02x%02x%02x%02x%02x%02x", in[0], in[1], in[2], in[3], in[4], in[5], in[6],
         in[7]);
    VwSetData(buffer.body(), proc);
    CHECK(buffer.canariesIntact() && memcmp(buffer.body(), in, 8) == 0,
          "%s: VwSetData wrote to the host's bytes", step);
    memcpy(&model.expected.state.resume, in, 8);
    sync();
}

void Harness::seek() {
    int16_t status = VwStreamSeek(local, proc);
    note("VwStreamSeek %d", status);
    CHECK(status == STATUS_OK, "%s: VwStreamSeek status", step);
    reference.seek(model.expected.state.resume.savedPos);
    sync();
}

void Harness::setUser(uint64_t user1, uint64_t user2) {
    note("VwSetUser %016llx %016llx", static_cast<unsigned long long>(user1),
         static_cast<unsigned long long>(user2));
    VwSetUser(user1, user2, proc);
    model.expected.user1 = user1;
    model.expected.user2 = user2;
    sync();
}

// Checks what VwSetSoRtn may change without a second copy of the id map:
// one position at most, the four known ones only for their own ids.
void Harness::setSoRtn(int16_t id, SoRtn routine) {
    SoRtn before[SORTN_POSITIONS];
    memcpy(before, proc->SoRtnTable, sizeof before);
    note("VwSetSoRtn %d %c", id, routineLetter(routine));
    VwSetSoRtn(id, routine, proc);
    SoRtn want = routine ? routine : SODummy;
    bool mapped = id >= 1 && id <= 145 && id != 119 && id != 120;
    int changed = 0;
    for (int p = 0; p < SORTN_POSITIONS; p++) {
        if (proc->SoRtnTable[p] == before[p])
            continue;
        changed++;
        CHECK(mapped && proc->SoRtnTable[p] == want && !positionOfNoId(p),
              "%s: VwSetSoRtn(%d) changed position %d", step, id, p);
    }
    CHECK(changed <= 1, "%s: VwSetSoRtn(%d) changed %d positions", step, id, changed);
    for (int c = 0; c < kCalledRoutines; c++) {
        SoRtn now = proc->SoRtnTable[kCalledRoutinePosition[c]];
        if (id == kCalledRoutineId[c])
            CHECK(now == want, "%s: VwSetSoRtn(%d) missed position %d", step, id, kCalledRoutinePosition[c]);
        else
            CHECK(now == before[kCalledRoutinePosition[c]], "%s: VwSetSoRtn(%d) hit position %d", step, id,
                  kCalledRoutinePosition[c]);
    }
    memcpy(model.expected.SoRtnTable, proc->SoRtnTable, sizeof model.expected.SoRtnTable);
    sync();
}

void Harness::setOtherRoutine(int16_t id, bool null) {
    setSoRtn(id, null ? nullptr : reinterpret_cast<SoRtn>(neverCalledRoutine));
}

void Harness::setCalled(CalledRoutine which, Registered r) {
    SoRtn routine = r == kNullRoutine ? nullptr : r == kEmptyRoutine ? SODummy : ownRoutine(which, r);
    setSoRtn(kCalledRoutineId[which], routine);
    // A null routine registers the empty one.
    registered[which] = r == kNullRoutine ? kEmptyRoutine : r;
}

// VwLocalUp on the current block: a new record for the same host file, or
// none when `failNth` makes an allocation fail. The old record, if a new one
// came, is released with VwLocalDown.
void Harness::localUp(uint64_t failNth) {
    LocalFile *made = reinterpret_cast<LocalFile *>(uintptr_t{1});
    heapSeamFailRequest(failNth);
    note("VwLocalUp %llu", static_cast<unsigned long long>(failNth));
    VwLocalUp(&moduleFile.host, &made, proc);
    heapSeamFailRequest(0);
    for (int p = 0; p < SORTN_POSITIONS; p++)
        model.expected.SoRtnTable[p] = positionOfNoId(p) ? nullptr : SODummy;
    for (Registered &r : registered)
        r = kEmptyRoutine;
    if (failNth) {
        CHECK(made == nullptr, "%s: VwLocalUp with allocation %llu failing made a record", step,
              static_cast<unsigned long long>(failNth));
    } else {
        CHECK(made != nullptr, "%s: VwLocalUp made no record", step);
        CHECK(made->reserved1 == 0 && made->reserved2 == 0 && made->hostFile == &moduleFile.host &&
                  made->selfPtr == made && heapSeamLiveBytes(made) == sizeof(LocalFile),
              "%s: VwLocalUp made a bad record", step);
        CHECK(made->localBuf && heapSeamLiveBytes(made->localBuf) == made->localBufSize,
              "%s: VwLocalUp's local buffer", step);
        liveAllocations += 2;
    }
    if (made) {
        LocalFile *old = local;
        local = made;
        memcpy(localFileBytes, local, sizeof localFileBytes);
        if (old) {
            HostFile *back = nullptr;
            note("VwLocalDown");
            VwLocalDown(old, &back);
            CHECK(back == &moduleFile.host, "%s: VwLocalDown handed back another host file", step);
            liveAllocations -= 2;
        }
    }
    if (local)
        sync();
}

void Harness::allocProc(bool failFirst) {
    if (failFirst) {
        heapSeamFailRequest(1);
        note("VwAllocProc failing");
        ProcBlock *none = VwAllocProc();
        heapSeamFailRequest(0);
        CHECK(none == nullptr, "%s: VwAllocProc with its allocation failing gave a block", step);
        CHECK(heapSeamCounts().live == liveAllocations, "%s: a failed VwAllocProc left an allocation", step);
    }
    note("VwAllocProc");
    proc = VwAllocProc();
    CHECK(proc != nullptr, "%s: VwAllocProc", step);
    liveAllocations++;
    model.reset(proc);
    reference.reset();
    for (Registered &r : registered)
        r = kNullRoutine;
    stage = kNoCallExpected;
}

void Harness::freeProc() {
    note("VwFreeProc");
    VwFreeProc(proc);
    liveAllocations--;
    proc = nullptr;
    CHECK(heapSeamCounts().live == liveAllocations, "%s: VwFreeProc released %s", step, "the wrong amount");
}

void Harness::open(uint16_t typeId, bool failAlloc) {
    GuardedBuffer<sizeof(FilterInfo)> info;
    info.fill(0x70);
    GuardedBuffer<sizeof(FilterInfo)> before = info;
    // The host hands the file over at its start.
    moduleFile.position = 0;
    referenceFile.position = 0;
    if (failAlloc)
        heapSeamFailRequest(1);
    int16_t status = VwStreamOpen(local, typeId, nullptr, reinterpret_cast<FilterInfo *>(info.body()), proc);
    heapSeamFailRequest(0);
    note("VwStreamOpen %u %d %d", typeId, failAlloc, status);
    CHECK(info.canariesIntact(), "%s: VwStreamOpen wrote outside the filter info record", step);
    if (typeId != FILEID_MACPAINT) {
        CHECK(status == STATUS_WRONGTYPE, "%s: VwStreamOpen(%u) gave %d", step, typeId, status);
        CHECK(memcmp(&info, &before, sizeof info) == 0, "%s: a refused open wrote the filter info", step);
        sync();
        return;
    }
    memset(&model.expected.state, 0, READING_STATE_BYTES);
    if (failAlloc) {
        CHECK(status == STATUS_NOMEMORY, "%s: VwStreamOpen without memory gave %d", step, status);
        CHECK(memcmp(&info, &before, sizeof info) == 0, "%s: a failed open wrote the filter info", step);
        reference.reset();
        sync();
        return;
    }
    CHECK(status == STATUS_OK, "%s: VwStreamOpen gave %d", step, status);
    liveAllocations++;
    static const uint8_t kInfoHead[8] = {4, 0, 0, 0, 0x00, 0x01, 0x03, 0x00};
    CHECK(memcmp(info.body(), kInfoHead, 8) == 0 && memcmp(info.body() + 8, before.body() + 8, 16) == 0 &&
              memcmp(info.body() + 24, "Macintosh Paint", 16) == 0,
          "%s: the filter info record after open", step);
    reference.open();
    sync();
}

void Harness::close() {
    note("VwStreamClose");
    VwStreamClose(local, proc);
    if (reference.held) {
        reference.close();
        liveAllocations--;
    }
    sync();
}

void Harness::section() {
    memcpy(&model.expected.state.imageHeader, kImageHeaderBytes, sizeof kImageHeaderBytes);
    model.expected.state.resume.linesLeft = MACPAINT_HEIGHT;
    stage = kSectionKindNext;
    note("VwStreamSection");
    int16_t status = VwStreamSection(local, proc);
    note("status %d", status);
    CHECK(status == STATUS_OK, "%s: VwStreamSection status", step);
    expect(kReturn, kNullRoutine);
    stage = kNoCallExpected;
    sync();
}

void Harness::read() {
    host_operations::holdUnseenLines(*this);
    // With no lines left the call delivers nothing and fetches nothing.
    stage = model.expected.state.resume.linesLeft == 0 ? kReadReturns : kLineDecodesNext;
    note("VwStreamRead");
    int16_t status = VwStreamRead(local, proc);
    note("status %d", status);
    CHECK(status == STATUS_OK, "%s: VwStreamRead status", step);
    expect(kReturn, kNullRoutine);
    stage = kNoCallExpected;
    sync();
}

// --- one whole input

void Harness::run() {
    heapSeamResetCounts();
    liveAllocations = heapSeamCounts().live;
    step = "set-up";
    allocProc(false);
    localUp(0);
    setUser(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull);
    for (int c = 0; c < kCalledRoutines; c++)
        setCalled(static_cast<CalledRoutine>(c), kOwnRoutineA);
    open(FILEID_MACPAINT, false);
    section();
    while (!script.done()) {
        ScriptOperation operation = readOperation(script);
        host_operations::runHostOperation(*this, operation);
    }
    step = "finish";
    if (linesDecoded < lineCap)
        read();
    tell();
    if (reference.held)
        close();
    HostFile *back = nullptr;
    note("VwLocalDown");
    VwLocalDown(local, &back);
    CHECK(back == &moduleFile.host, "%s: VwLocalDown handed back another host file", step);
    liveAllocations -= 2;
    local = nullptr;
    freeProc();
    HeapSeamCounts counts = heapSeamCounts();
    CHECK(counts.live == liveAllocations && counts.badFrees == 0, "finish: allocations not released");
}

void runProtocolInput(const uint8_t *data, size_t size, CallTrace *trace) {
    Harness *harness = new Harness(splitInput(data, size));
    harness->trace = trace;
    gHarness = harness;
    harness->run();
    gHarness = nullptr;
    delete harness;
}
