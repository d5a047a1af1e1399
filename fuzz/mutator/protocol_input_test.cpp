// SPDX-License-Identifier: MIT
// Checks the walk over a script against the harness itself. The test
// program links the harness with the module's entry points wrapped
// (ld --wrap), so every call the harness makes is seen: each operation
// code must make its own calls, and a marker operation put at every
// operation boundary that walkScript finds must reach the module in order.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macpaint.h"
#include "protocol_harness.h"
#include "protocol_input.h"
#include "protocol_mutator.h"

namespace pi = protocol_input;

namespace {

// Records the calls the harness makes to the module and compares them with what pi::walkScript
// predicts for the same script. run() joins an input, points gCalls at a local vector and runs the
// harness; the __wrap_ functions append to that vector through note() and then call the real entry
// points. withMarkers() turns the walk's token offsets into inserted SetUser operations numbered
// from 0, and expectWalkAgrees() requires exactly those numbers back, in order. A boundary the
// walk gets wrong puts a marker among operands or answers, where it is not read as a SetUser. The
// first test works differently: it checks the calls of one operation set between two markers.
struct Call {
    std::string name;
    uint64_t a = 0, b = 0;
    uint8_t record[8] = {};
};

std::vector<Call> *gCalls; // the wrapped entry points record here while set

// When given, `record` must point at 8 readable bytes. They are copied before the real function
// runs, so a later change to the caller's buffer does not alter the recorded call.
void note(const char *name, uint64_t a = 0, uint64_t b = 0, const void *record = nullptr) {
    if (!gCalls)
        return;
    Call call;
    call.name = name;
    call.a = a;
    call.b = b;
    if (record)
        memcpy(call.record, record, 8);
    gCalls->push_back(call);
}

} // namespace

extern "C" {
// With --wrap the linker sends undefined references to a symbol to its __wrap_ name and resolves
// the __real_ name to the original definition. C linkage keeps the names unmangled so that they
// match. A call from inside the object file that defines the function is not redirected, so it is
// not recorded.
int16_t __real_VwStreamRead(LocalFile *local, ProcBlock *proc);
int16_t __real_VwStreamSection(LocalFile *local, ProcBlock *proc);
int16_t __real_VwStreamTell(LocalFile *local, ProcBlock *proc);
int16_t __real_VwStreamSeek(LocalFile *local, ProcBlock *proc);
void __real_VwGetData(void *resume, ProcBlock *proc);
void __real_VwSetData(const void *resume, ProcBlock *proc);
void __real_VwSetUser(uint64_t user1, uint64_t user2, ProcBlock *proc);
void __real_VwSetSoRtn(int16_t id, SoRtn rtn, ProcBlock *proc);
void __real_VwStreamClose(LocalFile *local, ProcBlock *proc);
int16_t __real_VwStreamOpen(LocalFile *local, uint16_t typeId, void *unused, FilterInfo *info,
                            ProcBlock *proc);
ProcBlock *__real_VwAllocProc(void);
void __real_VwFreeProc(ProcBlock *proc);
void __real_VwLocalUp(HostFile *hostFile, LocalFile **localOut, ProcBlock *proc);
void __real_VwLocalDown(LocalFile *local, HostFile **hostFileOut);

// Here as in the other wrappers the call is noted before it is passed on, so an outer call stands
// ahead of any wrapped call made while it runs.
int16_t __wrap_VwStreamRead(LocalFile *local, ProcBlock *proc) {
    note("Read");
    return __real_VwStreamRead(local, proc);
}
int16_t __wrap_VwStreamSection(LocalFile *local, ProcBlock *proc) {
    note("Section");
    return __real_VwStreamSection(local, proc);
}
int16_t __wrap_VwStreamTell(LocalFile *local, ProcBlock *proc) {
    note("Tell");
    return __real_VwStreamTell(local, proc);
}
int16_t __wrap_VwStreamSeek(LocalFile *local, ProcBlock *proc) {
    note("Seek");
    return __real_VwStreamSeek(local, proc);
}
void __wrap_VwGetData(void *resume, ProcBlock *proc) {
    note("GetData");
    __real_VwGetData(resume, proc);
}
void __wrap_VwSetData(const void *resume, ProcBlock *proc) {
    note("SetData", 0, 0, resume);
    __real_VwSetData(resume, proc);
}
void __wrap_VwSetUser(uint64_t user1, uint64_t user2, ProcBlock *proc) {
    note("SetUser", user1, user2);
    __real_VwSetUser(user1, user2, proc);
}
void __wrap_VwSetSoRtn(int16_t id, SoRtn rtn, ProcBlock *proc) {
    // The cast to uint16_t keeps a negative id from being sign-extended to 64 bits: -1 is recorded
    // as 65535.
    note("SetSoRtn", static_cast<uint16_t>(id));
    __real_VwSetSoRtn(id, rtn, proc);
}
void __wrap_VwStreamClose(LocalFile *local, ProcBlock *proc) {
    note("Close");
    __real_VwStreamClose(local, proc);
}
int16_t __wrap_VwStreamOpen(LocalFile *local, uint16_t typeId, void *unused, FilterInfo *info,
                            ProcBlock *proc) {
    note("Open", typeId);
    return __real_VwStreamOpen(local, typeId, unused, info, proc);
}
ProcBlock *__wrap_VwAllocProc(void) {
    note("AllocProc");
    return __real_VwAllocProc();
}
void __wrap_VwFreeProc(ProcBlock *proc) {
    note("FreeProc");
    __real_VwFreeProc(proc);
}
void __wrap_VwLocalUp(HostFile *hostFile, LocalFile **localOut, ProcBlock *proc) {
    note("LocalUp");
    __real_VwLocalUp(hostFile, localOut, proc);
}
void __wrap_VwLocalDown(LocalFile *local, HostFile **hostFileOut) {
    note("LocalDown");
    __real_VwLocalDown(local, hostFileOut);
}
}

namespace {

constexpr uint64_t kMarkerTag = 0x4D41524B00000000ull; // "MARK" in the upper half

// Little-endian whatever the host: 0x1234 goes out as 34 12 and six zero bytes.
void putU64(std::vector<uint8_t> &out, uint64_t value) {
    for (int i = 0; i < 8; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 18 bytes: the code, a zero argument and two values, the second the complement of the first.
// Marker 1 passes 0x4D41524B00000001 and 0xB2BEADB4FFFFFFFE, a pair that a script's own SetUser
// will hardly hold by chance.
std::vector<uint8_t> marker(uint32_t index) {
    std::vector<uint8_t> op = {kOpSetUser, 0};
    putU64(op, kMarkerTag | index);
    putU64(op, ~(kMarkerTag | index));
    return op;
}

// The markers that reached the module, in order.
std::vector<uint32_t> markersSeen(const std::vector<Call> &calls) {
    // Both conditions are needed: the upper half alone would also accept a marker whose second
    // value was read from shifted or missing bytes. The cast then drops the tag and leaves the
    // index.
    std::vector<uint32_t> seen;
    for (const Call &c : calls)
        if (c.name == "SetUser" && (c.a >> 32) == (kMarkerTag >> 32) && c.b == ~c.a)
            seen.push_back(static_cast<uint32_t>(c.a));
    return seen;
}

std::vector<Call> run(const pi::Parts &parts) {
    std::vector<uint8_t> input = pi::join(parts, SIZE_MAX);
    std::vector<Call> calls;
    gCalls = &calls;
    runProtocolInput(input.data(), input.size());
    // The vector is local to this function, so the pointer must be cleared before returning;
    // otherwise the next wrapped call would write through a stale pointer.
    gCalls = nullptr;
    return calls;
}

std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder that cannot be opened sets `error` and adds no inputs, so callers assert that the
// result is not empty. Directory order is unspecified; sorting keeps the index in a failure trace
// pointing at the same file from run to run.
std::vector<std::vector<uint8_t>> corpus() {
    std::vector<std::vector<uint8_t>> inputs;
    for (const char *folder : {MACPAINT_FUZZ_CORPUS, MACPAINT_FUZZ_REGRESSIONS}) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto &file : files)
            inputs.push_back(readFile(file));
    }
    return inputs;
}

// A short picture: the host script, not the data, is under test here.
std::vector<uint8_t> smallPicture() {
    std::vector<uint8_t> file(512, 0);
    for (int line = 0; line < 720; line++) {
        file.push_back(static_cast<uint8_t>(257 - 72)); // one run of 72 copies
        file.push_back(static_cast<uint8_t>(line));
    }
    return file;
}

// `bytes` must hold everything the operation consumes, answers included. With a byte too few, the
// operation would eat the start of the marker behind it.
struct OpCase {
    const char *name;
    std::vector<uint8_t> bytes; // the operation and what its calls read
    std::vector<std::string> calls;
};

TEST(ProtocolInput, EachOperationMakesItsCalls) {
    // No two of these bytes are equal, so a shifted or reordered copy cannot pass the memcmp
    // below. Bytes 4 and 5 are the little-endian count of lines left, here 5.
    std::vector<uint8_t> record = {0x44, 0x33, 0x22, 0x11, 5, 0, 0xAB, 0xCD};
    std::vector<uint8_t> setData = {kOpSetData, 0};
    setData.insert(setData.end(), record.begin(), record.end());
    std::vector<uint8_t> setUser = {kOpSetUser, 0};
    putU64(setUser, 0x1122334455667788ull);
    putU64(setUser, 0x99);
    // The second byte of an operation is its argument, which can ask for more bytes: 0x80 on an
    // open brings the type id 34 12, read as 0x1234, and 0x04 on a set-routine brings the id 99 0.
    // The read takes two answers for its one line, the scan line's and then the break's, and the
    // second one pauses it.
    const OpCase cases[] = {
        {"read, paused after one line", {kOpRead, 0, 0, kAnsPause}, {"Read"}},
        {"section", {kOpSection, 0, 0, 0}, {"Section"}},
        {"record", {kOpRecord, 1}, {"Tell", "GetData"}},
        {"restore", {kOpRestore, 1}, {"SetData", "Seek"}},
        {"set data", setData, {"SetData"}},
        {"seek", {kOpSeek, 0}, {"Seek"}},
        {"tell", {kOpTell, 0}, {"Tell"}},
        {"set user", setUser, {"SetUser"}},
        {"one of the called routines", {kOpSetSoRtn, 0x08}, {"SetSoRtn"}},
        {"another routine id", {kOpSetSoRtn, 0x04, 99, 0}, {"SetSoRtn"}},
        {"close", {kOpClose, 0}, {"Close"}},
        {"open with a type id", {kOpOpen, 0x80, 0x34, 0x12}, {"Open"}},
        {"new proc block", {kOpNewProc, 0}, {"Close", "FreeProc", "AllocProc"}},
        {"local up", {kOpLocalUp, 0}, {"LocalUp", "LocalDown"}},
        {"get data", {kOpGetData, 0}, {"GetData"}},
    };
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        pi::Parts parts;
        parts.file = smallPicture();
        parts.script = {0, 0, 0}; // no file script; the section's two answers
        // The second marker proves the operation's length. If the harness took a byte more or less
        // than `bytes` holds, marker 1 would be misread and the count below would stay at 1.
        std::vector<uint8_t> before = marker(0), after = marker(1);
        parts.script.insert(parts.script.end(), before.begin(), before.end());
        parts.script.insert(parts.script.end(), c.bytes.begin(), c.bytes.end());
        parts.script.insert(parts.script.end(), after.begin(), after.end());
        std::vector<Call> calls = run(parts);
        std::vector<std::string> between;
        int markers = 0;
        for (const Call &call : calls) {
            if (call.name == "SetUser" && (call.a >> 32) == (kMarkerTag >> 32)) {
                markers++;
                continue;
            }
            // Calls made before the first marker or after the second belong to the harness's own
            // start and finish and are left out.
            if (markers == 1) {
                between.push_back(call.name);
                // The restore case calls SetData too, but with a record the harness saved itself,
                // so only the set-data operation is compared with `record`.
                if (call.name == "SetData" && c.bytes[0] == kOpSetData) {
                    EXPECT_EQ(0, memcmp(call.record, record.data(), 8));
                }
                if (call.name == "SetUser") {
                    EXPECT_EQ(0x1122334455667788ull, call.a);
                }
                if (call.name == "Open") {
                    EXPECT_EQ(0x1234u, call.a);
                }
                if (call.name == "SetSoRtn") {
                    EXPECT_EQ(c.bytes[1] == 0x08 ? uint64_t{SORTN_BREAK} : 99u, call.a);
                }
            }
        }
        EXPECT_EQ(2, markers);
        EXPECT_EQ(c.calls, between);
    }
}

// Puts a marker before every operation the walk finds (before every few,
// where that many would not fit in a script), and one at the end when the
// walk says appended bytes are read as an operation.
pi::Parts withMarkers(const pi::Parts &parts, uint32_t &count) {
    pi::Walk walk = pi::walkScript(parts.script.data(), parts.script.size());
    size_t operations = 0;
    for (const pi::Token &t : walk.tokens)
        operations += t.kind == pi::Token::Operation;
    size_t markerBytes = marker(0).size();
    // How many whole markers still fit. The min keeps the unsigned subtraction from wrapping when
    // the script is already over the limit.
    size_t room = (kMaxScriptBytes - std::min(parts.script.size(), kMaxScriptBytes)) / markerBytes;
    // With 10 operations and room for 4 markers the stride is 14 / 4 = 3, so operations 0, 3, 6
    // and 9 get one. With 3 operations and room for 10 it is 13 / 10 = 1, a marker before each.
    size_t stride = room == 0 ? operations + 1 : (operations + room) / room;
    pi::Parts marked;
    marked.file = parts.file;
    size_t copied = 0, seen = 0;
    count = 0;
    for (const pi::Token &t : walk.tokens) {
        // The test on the kind comes first, so `seen` counts operations and not answers or other
        // tokens.
        if (t.kind != pi::Token::Operation || seen++ % stride != 0)
            continue;
        // Copies from the last insertion point up to this operation, so the operands and answers
        // in between stay behind the operation they belong to. This relies on the tokens coming in
        // rising offset order.
        marked.script.insert(marked.script.end(), parts.script.begin() + copied,
                             parts.script.begin() + t.offset);
        copied = t.offset;
        std::vector<uint8_t> m = marker(count++);
        marked.script.insert(marked.script.end(), m.begin(), m.end());
    }
    marked.script.insert(marked.script.end(), parts.script.begin() + copied, parts.script.end());
    // When the script ends inside an operation, an appended marker would be taken as its missing
    // operands or answers and never show up as a call, so none is counted.
    if (walk.endsAtOperation && marked.script.size() + markerBytes <= kMaxScriptBytes) {
        std::vector<uint8_t> m = marker(count++);
        marked.script.insert(marked.script.end(), m.begin(), m.end());
    }
    return marked;
}

// Comparing whole lists catches a lost, repeated or reordered marker alike. A failed ASSERT_LE
// leaves only this helper, so the caller's loop goes on with its next script.
void expectWalkAgrees(const pi::Parts &parts) {
    uint32_t count = 0;
    pi::Parts marked = withMarkers(parts, count);
    ASSERT_LE(marked.script.size(), kMaxScriptBytes);
    std::vector<uint32_t> want(count);
    for (uint32_t i = 0; i < count; i++)
        want[i] = i;
    EXPECT_EQ(want, markersSeen(run(marked)));
}

TEST(ProtocolInput, WalkFindsEveryOperationOfTheCorpus) {
    std::vector<std::vector<uint8_t>> inputs = corpus();
    ASSERT_FALSE(inputs.empty());
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE("corpus input " + std::to_string(i));
        expectWalkAgrees(pi::split(inputs[i].data(), inputs[i].size()));
    }
}

// Random scripts reach what the corpus does not: routines changed from inside
// routines, the line cap, operations on a closed document.
TEST(ProtocolInput, WalkFindsEveryOperationOfRandomScripts) {
    // An xorshift generator with a fixed start, so each run sees the same scripts. The state must
    // not be 0, because it would then stay 0 forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint8_t>(state >> 24);
    };
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE("random script " + std::to_string(i));
        pi::Parts parts;
        parts.file = smallPicture();
        size_t length = 20 + i * 3;
        // Every third byte is a valid operation code, but operations differ in length, so the real
        // boundaries soon drift away from these positions and codes also land where arguments and
        // answers are read.
        for (size_t j = 0; j < length; j++) {
            uint8_t b = next();
            // Mostly operations with small arguments, pauses now and then.
            parts.script.push_back(j % 3 == 0 ? static_cast<uint8_t>(b % kScriptOpCount) : (b & 0x9F));
        }
        parts.script[0] &= 0x6F; // few misbehaving reads; sometimes the long cap
        expectWalkAgrees(parts);
    }
}

// Reads that run long: the line cap ends them, and the harness keeps a
// routine answering while more than a picture's lines are left.
TEST(ProtocolInput, WalkFollowsTheLineCap) {
    // The routine is given below bit 3 and what to install for it from bit 3 up. With this in
    // place the break takes no answers from the script until the harness brings it back.
    const uint8_t breakDummy[] = {kOpSetSoRtn, kBreakRoutine | 1 << 3};
    const uint8_t manyLinesLeft[] = {kOpSetData, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    struct Case {
        const char *name;
        uint8_t head;
        bool breakAnswers;   // else only the scan-line routine answers
        uint8_t firstAnswer; // what the host does in the first routine call
        // Two answers go to each line while both routines answer, hence twice the cap. The scan
        // line alone takes one per line, and the break adds one more when the cap brings it back.
        size_t answers;      // how many the read takes before the cap ends it
    } cases[] = {
        {"both routines", 0, true, 0, 2 * kLineCap},
        {"the scan line alone; the cap brings the break back", 0, false, 0, kLineCap + 1},
        {"the scan line set to none from inside, and held", 0, false, kAnsSetScanLine, kLineCap + 1},
        {"the long cap", kHeadLongRun, true, 0, 2 * kLongLineCap},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pi::Parts parts;
        parts.file = smallPicture();
        parts.script = {c.head, 0, 0};
        if (!c.breakAnswers)
            parts.script.insert(parts.script.end(), std::begin(breakDummy), std::end(breakDummy));
        parts.script.insert(parts.script.end(), std::begin(manyLinesLeft), std::end(manyLinesLeft));
        parts.script.push_back(kOpRead);
        parts.script.push_back(0);
        parts.script.push_back(c.firstAnswer);
        // The first answer is already in, so answers - 1 zeros follow. One too few and the read
        // would swallow the tell's code; one too many and a 0 would be read as an operation code.
        parts.script.resize(parts.script.size() + c.answers - 1, 0);
        parts.script.push_back(kOpTell);
        parts.script.push_back(0);
        parts.script.push_back(kOpRead); // past the cap: nothing read
        parts.script.push_back(0);
        parts.script.push_back(kOpTell);
        parts.script.push_back(0);
        pi::Walk walk = pi::walkScript(parts.script.data(), parts.script.size());
        size_t operations = 0;
        for (const pi::Token &t : walk.tokens)
            operations += t.kind == pi::Token::Operation;
        // Set-data, read, tell, read, tell make 5, and the set-routine operation makes 6. If the
        // walk gave the second read any answers, it would swallow the last tell and the count
        // would drop.
        EXPECT_EQ(c.breakAnswers ? 5u : 6u, operations);
        expectWalkAgrees(parts);
    }
}

// The mutator's own script changes, where the walk matters most.
TEST(ProtocolInput, WalkFindsEveryOperationOfMutatedInputs) {
    std::vector<std::vector<uint8_t>> inputs = corpus();
    ASSERT_FALSE(inputs.empty());
    // One mutator serves all 200 rounds and its state carries over, so a failing mutation can be
    // repeated only by running the ones before it.
    protocol_mutator::Mutator mutator(7);
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE("mutation " + std::to_string(i));
        const std::vector<uint8_t> &seed = inputs[static_cast<size_t>(i) % inputs.size()];
        pi::Parts parts = pi::split(seed.data(), seed.size());
        // mutateScript() may leave the script as it was when none of its attempts applies; the
        // check holds for an unchanged script too.
        mutator.mutateScript(parts);
        expectWalkAgrees(parts);
    }
}

} // namespace
