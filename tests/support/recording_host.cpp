// SPDX-License-Identifier: MIT
#include "recording_host.h"

#include <cstring>

namespace {

// user1 carries the host object; user2 is checked by the tests as given.
RecordingHost &hostOf(uint64_t user1) {
    // Valid only once setUp has put the object's address in user1; the initial pattern there is no
    // pointer.
    return *reinterpret_cast<RecordingHost *>(static_cast<uintptr_t>(user1));
}

uint16_t linesLeftNow(const RecordingHost &host) {
    ResumeRecord rec;
    VwGetData(&rec, host.proc);
    return rec.linesLeft;
}

} // namespace

// The call is recorded before onBreak runs, so the hook already finds it last in calls.
uint16_t recordBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    RecordingHost &host = hostOf(user1);
    host.calls.push_back({RecordedCall::Break, code, zero, linesLeftNow(host), user1, user2});
    return host.onBreak ? host.onBreak(host, code) : 0;
}

void recordSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    RecordingHost &host = hostOf(user1);
    // The OR keeps both arguments in one field: it is 0 only if both were 0.
    host.calls.push_back({RecordedCall::SectionKind, kind, zero1 | zero2, linesLeftNow(host), user1, user2});
}

void recordImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    RecordingHost &host = hostOf(user1);
    host.calls.push_back({RecordedCall::ImageHeaderCall, 0, 0, linesLeftNow(host), user1, user2});
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(header);
    // Copied byte for byte, so a test can compare the header after the call has returned.
    host.imageHeaderBytes.assign(bytes, bytes + sizeof(ImageHeader));
}

void recordScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    RecordingHost &host = hostOf(user1);
    host.calls.push_back({RecordedCall::ScanLine, 0, 0, linesLeftNow(host), user1, user2});
    Line copy;
    memcpy(copy.data(), line, copy.size());
    host.lines.push_back(copy);
    // Runs last, so the hook finds the current line at lines.back().
    if (host.onScanLine)
        host.onScanLine(host);
}

RecordingHost::RecordingHost(std::vector<uint8_t> bytes) : file(std::move(bytes)) {}

// Goes from the inside out: the stream and the local file both need proc, so it is freed last.
// close() clears neither pointer, so the stream is closed again here after an explicit close.
RecordingHost::~RecordingHost() {
    if (proc) {
        VwStreamClose(local, proc);
        if (local) {
            HostFile *back = nullptr;
            VwLocalDown(local, &back);
        }
        VwFreeProc(proc);
    }
}

// On failure, whatever was made stays in proc for the destructor to release. The module is given
// the addresses of file.host and of this object, so the object must stay in place.
bool RecordingHost::setUp() {
    proc = VwAllocProc();
    if (!proc)
        return false;
    VwLocalUp(&file.host, &local, proc);
    if (!local)
        return false;
    user1 = reinterpret_cast<uintptr_t>(this);
    VwSetUser(user1, user2, proc);
    registerRoutines();
    return true;
}

void RecordingHost::registerRoutines() {
    // soRtn casts the signature away, so the compiler cannot notice a routine paired with the
    // wrong slot.
    VwSetSoRtn(SORTN_BREAK, soRtn(recordBreak), proc);
    VwSetSoRtn(SORTN_SECTIONKIND, soRtn(recordSectionKind), proc);
    VwSetSoRtn(SORTN_IMAGEHEADER, soRtn(recordImageHeader), proc);
    VwSetSoRtn(SORTN_SCANLINE, soRtn(recordScanLine), proc);
}

int16_t RecordingHost::open(uint16_t typeId) {
    return VwStreamOpen(local, typeId, nullptr, &info, proc);
}

int16_t RecordingHost::section() {
    return VwStreamSection(local, proc);
}

int16_t RecordingHost::read() {
    return VwStreamRead(local, proc);
}

// sawEnd looks through all recorded calls, so a BREAK_END left from an earlier pass stops the loop
// before its first read; clear calls before decoding again. maxCalls bounds a stream that never
// ends.
void RecordingHost::decodeAll(int maxCalls) {
    section();
    for (int i = 0; i < maxCalls && !sawEnd(); i++)
        read();
}

void RecordingHost::close() {
    VwStreamClose(local, proc);
}

ResumeRecord RecordingHost::resume() const {
    ResumeRecord rec;
    VwGetData(&rec, proc);
    return rec;
}

ResumeRecord RecordingHost::tell() {
    VwStreamTell(local, proc);
    return resume();
}

// The record must be in the proc block before the seek, which receives no position of its own.
void RecordingHost::restore(const ResumeRecord &rec) {
    VwSetData(&rec, proc);
    VwStreamSeek(local, proc);
}

size_t RecordingHost::breaksWith(uint32_t code) const {
    size_t n = 0;
    // The kind is tested too, because code holds the section kind in SectionKind records.
    for (const RecordedCall &call : calls)
        n += call.kind == RecordedCall::Break && call.code == code;
    return n;
}
