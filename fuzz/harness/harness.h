/* SPDX-License-Identifier: MIT */
// The fuzzed host, shared by the harness's parts: the host's own state, the
// calls it makes into the module, each checked, and the order in which it
// expects the module's output-routine calls. The other parts are the script
// reader (host_script.h), the model of the proc block (proc_block_model.h),
// the table of operations (host_operations.h), which the mutator's walk over
// a script reads too, and the host's output routines (host_routines.cpp).
#ifndef MACPAINT_FUZZ_HARNESS_H
#define MACPAINT_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fake_host_file.h"
#include "harness_check.h"
#include "host_script.h"
#include "macpaint.h"
#include "output_routines.h"
#include "proc_block_model.h"
#include "protocol_harness.h"
#include "reference_reader.h"

// The ids and proc block positions of the four called routines, and the
// letters of what the host registers, for the messages.
constexpr int16_t kCalledRoutineId[kCalledRoutines] = {SORTN_BREAK, SORTN_SECTIONKIND, SORTN_IMAGEHEADER,
                                                       SORTN_SCANLINE};
constexpr int kCalledRoutinePosition[kCalledRoutines] = {SOPOS_BREAK, SOPOS_SECTIONKIND, SOPOS_IMAGEHEADER,
                                                         SOPOS_SCANLINE};
constexpr char kRegisteredLetter[] = "-?AB";

// The host's routine of the given form and letter.
SoRtn ownRoutine(CalledRoutine which, Registered r);
// Registered at positions the module has no use for.
void neverCalledRoutine(void);

// An output-routine call of the module, or its return from the entry point.
enum OutputCall { kReturn, kSectionKindCall, kImageHeaderCall, kScanLineCall, kBreakLineCall, kBreakEndCall };

struct ExpectedCall {
    OutputCall call;
    Registered routine;
};

// What SORTN_IMAGEHEADER must receive, byte for byte.
inline constexpr uint8_t kImageHeaderBytes[52] = {0x34, 0, 0,    0, 0x44, 0, 0, 0, 0x40, 2, 0, 0, 0xD0, 2,
                                                  0,    0, 0x40, 2, 0,    0, 1, 0, 0,    0, 1, 0, 0,    0,
                                                  1,    0, 0,    0, 0,    0, 0, 0, 0,    0, 0, 0};

// Where the module stands inside VwStreamSection or VwStreamRead, as the
// host follows it from one output-routine call to the next.
enum CallStage {
    kNoCallExpected, // outside both entry points
    kSectionKindNext,
    kImageHeaderNext,
    kSectionReturns,
    kLineDecodesNext,
    kScanLineNext,
    kLineCountNext, // linesLeft drops by one
    kBreakLineNext,
    kBreakAnswerNext, // the answer to BREAK_LINE decides: go on or return
    kBreakEndNext,
    kReadReturns,
};

struct Harness {
    HostScript script;
    FakeHostFile moduleFile;    // the host file handed to the module
    FakeHostFile referenceFile; // its twin, read by the reference
    ReferenceReader reference;
    ProcBlockModel model;

    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
    uint8_t localFileBytes[sizeof(LocalFile)]; // the record as VwLocalUp made it
    Registered registered[kCalledRoutines] = {};
    uint64_t liveAllocations = 0;
    size_t moduleFileOpsChecked = 0;
    size_t referenceFileOpsChecked = 0;

    CallStage stage = kNoCallExpected;
    uint16_t breakAnswer = 0; // the host's last answer to BREAK_LINE
    uint8_t expectedLine[72] = {};
    size_t linesDecoded = 0;
    bool stopping = false; // past the line cap: every break answers 1
    size_t lineCap;
    uint8_t savedRecords[4][8] = {};
    const char *step = "set-up"; // what the host is doing, for the messages
    CallTrace *trace = nullptr;  // where the calls go, when they are traced

    explicit Harness(const FuzzInput &input);

    void run();

    // The order of output-routine calls.
    ExpectedCall advance();
    void expect(OutputCall call, Registered routine);

    // One call for the trace, printf-style; nothing when none is kept.
    void note(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // What the table of operations (host_operations.h) asks of its host.
    bool holdsDocument() const { return reference.held; }
    bool underLineCap() const { return linesDecoded < lineCap; }
    bool pastLineCap() const { return linesDecoded >= lineCap; }
    uint16_t linesLeft() const { return model.expected.state.resume.linesLeft; }
    uint64_t user1() const { return model.expected.user1; }
    uint64_t user2() const { return model.expected.user2; }
    void resumeRecord(uint8_t out[8]) const { memcpy(out, &model.expected.state.resume, 8); }

    // The checks made whenever the host regains control.
    void sync();
    void verifyFileOps();
    void checkUsers(uint64_t user1, uint64_t user2);

    // Host calls, each checked.
    void tell();
    void getData(uint8_t out[8]);
    void setData(const uint8_t in[8]);
    void seek();
    void setUser(uint64_t user1, uint64_t user2);
    void setSoRtn(int16_t id, SoRtn routine);
    void setCalled(CalledRoutine which, Registered r);
    void setOtherRoutine(int16_t id, bool null); // the never-called routine, or null
    void localUp(uint64_t failNth);
    void allocProc(bool failFirst);
    void freeProc();
    void open(uint16_t typeId, bool failAlloc);
    void close();
    void section();
    void read();
};

// Single-threaded: the output routines find the harness here, since the
// user values are fuzzed freely.
extern Harness *gHarness;

#endif
