/* SPDX-License-Identifier: MIT */
// A test host: one document in its own proc block, output routines that
// record every call, and the calls a host makes, through the exports.
#ifndef MACPAINT_TESTS_RECORDING_HOST_H
#define MACPAINT_TESTS_RECORDING_HOST_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fake_host_file.h"
#include "macpaint.h"

using Line = std::array<uint8_t, MACPAINT_LINE_BYTES>;

struct RecordedCall {
    enum Kind { SectionKind, ImageHeaderCall, ScanLine, Break } kind;
    uint32_t code;      // break code, or section kind
    uint32_t zero;      // the argument(s) that must be 0
    uint16_t linesLeft; // linesLeft as VwGetData shows it during the call
    uint64_t user1, user2;
};

struct RecordingHost {
    FakeHostFile file;
    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
    FilterInfo info{};

    std::vector<RecordedCall> calls;
    std::vector<Line> lines;
    std::vector<uint8_t> imageHeaderBytes; // what SORTN_IMAGEHEADER saw

    // Answer to each BREAK_LINE (and called for BREAK_END too); default 0.
    std::function<uint16_t(RecordingHost &, uint32_t code)> onBreak;
    // Called inside SORTN_SCANLINE after the line is recorded.
    std::function<void(RecordingHost &)> onScanLine;

    uint64_t user1 = 0x1111222233334444ull;
    uint64_t user2 = 0x5555666677778888ull;

    explicit RecordingHost(std::vector<uint8_t> bytes = {});
    ~RecordingHost();
    RecordingHost(const RecordingHost &) = delete;
    RecordingHost &operator=(const RecordingHost &) = delete;

    // VwAllocProc, VwLocalUp, VwSetUser and the four routines. False on failure.
    bool setUp();
    void registerRoutines();
    int16_t open(uint16_t typeId = FILEID_MACPAINT);
    int16_t section();
    int16_t read();
    // Section, then VwStreamRead until BREAK_END (or `maxCalls` calls).
    void decodeAll(int maxCalls = 100000);
    void close();

    ResumeRecord resume() const;           // VwGetData
    ResumeRecord tell();                   // VwStreamTell, then VwGetData
    void restore(const ResumeRecord &rec); // VwSetData, then VwStreamSeek

    size_t breaksWith(uint32_t code) const;
    bool sawEnd() const { return breaksWith(BREAK_END) > 0; }
};

// The four routine forms, recording into the RecordingHost in user1.
uint16_t recordBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2);
void recordSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2);
void recordImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2);
void recordScanLine(const uint8_t *line, uint64_t user1, uint64_t user2);

template <typename Routine> SoRtn soRtn(Routine routine) {
    return reinterpret_cast<SoRtn>(routine);
}

#endif
