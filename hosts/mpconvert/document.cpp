// SPDX-License-Identifier: MIT
#include "document.h"

#include <cinttypes>
#include <cstring>

#include <zlib.h>

#include "input.h"

namespace {

constexpr size_t kRasterBytes = size_t{MACPAINT_HEIGHT} * MACPAINT_LINE_BYTES;
constexpr size_t kFaultsKept = 4;

// The host file object over the input. HostFile comes first: the module
// calls the slots with the object's own address.
struct DiskFile {
    HostFile host;
    Input *input = nullptr;
    Trace *trace = nullptr;
    uint64_t position = 0; // where the file stands, for the trace
    bool ioFailed = false;
};

static_assert(offsetof(DiskFile, host) == 0, "the module passes the HostFile address back");

DiskFile &diskOf(HostFile *host) {
    return *reinterpret_cast<DiskFile *>(host);
}

int32_t diskRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    DiskFile &disk = diskOf(host);
    uint32_t got = disk.input->read(buffer, count, disk.ioFailed);
    disk.trace->line(1, "host file read(%" PRIu32 ") at %" PRIu64 ": %" PRIu32 " bytes", count, disk.position,
                     got);
    disk.position += got;
    *delivered = got;
    return 0;
}

int32_t diskSeek(HostFile *host, uint32_t origin, uint32_t offset) {
    DiskFile &disk = diskOf(host);
    disk.trace->line(1, "host file seek(%" PRIu32 ", %" PRIu32 ")", origin, offset);
    // Origin 0 is the start of the file; the module passes nothing else.
    if (origin == HOST_SEEK_FROM_START && disk.input->seek(offset))
        disk.position = offset;
    else
        disk.ioFailed = true;
    return 0;
}

// One whole decode of the document: the straight one, or the one that pauses
// at every line and goes on in a fresh proc block each time.
struct Decode {
    std::vector<uint8_t> raster = std::vector<uint8_t>(kRasterBytes);
    uint32_t lines = 0;
    bool sawEnd = false;
    std::vector<std::string> faults; // what the module did that the host does not expect

    void fault(const std::string &what) {
        if (faults.size() < kFaultsKept)
            faults.push_back(what);
    }
};

struct Host;

// One proc block and what the output routines need to know about it. user1
// carries its address; user2 is its complement, so that a module that swaps or
// alters either is caught.
struct Session {
    Host *host;
    Decode *decode;
    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
    bool opened = false;
    bool pauseEveryLine = false;
    uint32_t linesThisRead = 0;
    bool recordedInBreak = false;
    ResumeRecord inBreak{}; // the position recorded inside the last BREAK_LINE

    uint64_t user1() const { return reinterpret_cast<uintptr_t>(this); }
    uint64_t user2() const { return ~user1(); }
};

struct Host {
    const ModuleRoutines &rtn;
    Trace &trace;
    const DocumentSettings &settings;
    DiskFile disk;

    uint16_t linesLeftNow(const Session &s) {
        ResumeRecord record;
        rtn.getData(&record, s.proc);
        return record.linesLeft;
    }

    // VwStreamTell then VwGetData: the position a host records.
    ResumeRecord recordPosition(Session &s, int depth) {
        trace.line(depth, "VwStreamTell(local, proc)");
        int16_t status = rtn.streamTell(s.local, s.proc);
        trace.line(depth + 1, "-> %d", status);
        ResumeRecord record;
        rtn.getData(&record, s.proc);
        trace.line(depth, "VwGetData(record, proc) -> savedPos %" PRIu32 ", linesLeft %u", record.savedPos,
                   unsigned{record.linesLeft});
        return record;
    }

    bool begin(Session &s, std::string &error);
    void end(Session &s);
};

Session &sessionOf(uint64_t user1, uint64_t user2) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host's user1 carries the session's address
    Session &s = *reinterpret_cast<Session *>(static_cast<uintptr_t>(user1));
    if (user2 != s.user2())
        s.decode->fault("an output routine received user2 " + std::to_string(user2) + " instead of " +
                        std::to_string(s.user2()));
    return s;
}

uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    Session &s = sessionOf(user1, user2);
    Host &host = *s.host;
    Decode &decode = *s.decode;
    const char *name = code == BREAK_LINE ? "BREAK_LINE" : code == BREAK_END ? "BREAK_END" : "unknown";
    uint16_t answer = 0;
    if (code == BREAK_END) {
        if (decode.sawEnd)
            decode.fault("a second BREAK_END");
        if (decode.lines != MACPAINT_HEIGHT)
            decode.fault("BREAK_END after " + std::to_string(decode.lines) + " lines");
        decode.sawEnd = true;
    } else if (code == BREAK_LINE) {
        if (decode.lines >= MACPAINT_HEIGHT)
            decode.fault("BREAK_LINE after the last line");
        // Pause when asked to, and also to stop a module that runs on.
        answer = s.pauseEveryLine || !decode.faults.empty() ? 1 : 0;
    } else {
        decode.fault("break code " + std::to_string(code));
        answer = 1;
    }
    if (zero != 0)
        decode.fault("a break with " + std::to_string(zero) + " as its second argument");
    if (host.trace.on())
        host.trace.line(1, "SORTN_BREAK(%s=%" PRIu32 ", %" PRIu32 "): linesLeft %u -> answer %u", name, code,
                        zero, unsigned{host.linesLeftNow(s)}, unsigned{answer});
    if (code == BREAK_LINE && s.pauseEveryLine) {
        // The host may record the position from inside the break routine; it
        // must equal the one recorded after VwStreamRead has returned.
        s.inBreak = host.recordPosition(s, 2);
        s.recordedInBreak = true;
    }
    return answer;
}

void onSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    Session &s = sessionOf(user1, user2);
    if (kind != SECTIONKIND_IMAGE || zero1 != 0 || zero2 != 0)
        s.decode->fault("section kind (" + std::to_string(kind) + ", " + std::to_string(zero1) + ", " +
                        std::to_string(zero2) + ")");
    if (s.host->trace.on())
        s.host->trace.line(1, "SORTN_SECTIONKIND(%" PRIu32 ", %" PRIu32 ", %" PRIu32 "): linesLeft %u", kind,
                           zero1, zero2, unsigned{s.host->linesLeftNow(s)});
}

void onImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    Session &s = sessionOf(user1, user2);
    ImageHeader copy;
    memcpy(&copy, header, sizeof copy); // the host promises the module no alignment either way
    if (copy.recordBytes != sizeof(ImageHeader) || copy.width != MACPAINT_WIDTH ||
        copy.height != MACPAINT_HEIGHT)
        s.decode->fault("an image header of " + std::to_string(copy.recordBytes) + " bytes for " +
                        std::to_string(copy.width) + " x " + std::to_string(copy.height) + " pixels");
    if (s.host->trace.on())
        s.host->trace.line(
            1, "SORTN_IMAGEHEADER(record): %" PRIu32 " bytes, %" PRIu32 " x %" PRIu32 ", linesLeft %u",
            copy.recordBytes, copy.width, copy.height, unsigned{s.host->linesLeftNow(s)});
}

void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    Session &s = sessionOf(user1, user2);
    Decode &decode = *s.decode;
    if (decode.lines < MACPAINT_HEIGHT)
        memcpy(&decode.raster[size_t{decode.lines} * MACPAINT_LINE_BYTES], line, MACPAINT_LINE_BYTES);
    else
        decode.fault("a scan line after the last one");
    decode.lines++;
    s.linesThisRead++;
    if (s.host->trace.on())
        s.host->trace.line(1, "SORTN_SCANLINE(line): line %" PRIu32 ", crc32 %08" PRIx32 ", linesLeft %u",
                           decode.lines, static_cast<uint32_t>(crc32(0, line, MACPAINT_LINE_BYTES)),
                           unsigned{s.host->linesLeftNow(s)});
}

template <typename Routine> SoRtn asSoRtn(Routine routine) {
    return reinterpret_cast<SoRtn>(routine);
}

// VwAllocProc to VwStreamSection, with the host file at its start. False, with
// a message, when the module refuses or cannot go on; end() then tidies up.
bool Host::begin(Session &s, std::string &error) {
    s.proc = rtn.allocProc();
    trace.line(0, "VwAllocProc() -> %s", s.proc ? "proc" : "null");
    if (!s.proc) {
        error = "VwAllocProc gave no proc block";
        return false;
    }
    rtn.localUp(&disk.host, &s.local, s.proc);
    trace.line(0, "VwLocalUp(file, &local, proc) -> %s", s.local ? "local" : "null");
    if (!s.local) {
        error = "VwLocalUp gave no local file record";
        return false;
    }
    trace.line(1, "local file record: local buffer %" PRIu32 " bytes", s.local->localBufSize);
    rtn.setUser(s.user1(), s.user2(), s.proc);
    trace.line(0, "VwSetUser(user1, ~user1, proc)");
    const struct {
        int16_t id;
        const char *name;
        SoRtn routine;
    } routines[] = {
        {SORTN_BREAK, "SORTN_BREAK", asSoRtn(onBreak)},
        {SORTN_SECTIONKIND, "SORTN_SECTIONKIND", asSoRtn(onSectionKind)},
        {SORTN_IMAGEHEADER, "SORTN_IMAGEHEADER", asSoRtn(onImageHeader)},
        {SORTN_SCANLINE, "SORTN_SCANLINE", asSoRtn(onScanLine)},
    };
    for (const auto &routine : routines) {
        rtn.setSoRtn(routine.id, routine.routine, s.proc);
        trace.line(0, "VwSetSoRtn(%d, %s, proc)", routine.id, routine.name);
    }

    // The module counts from where the file stands at VwStreamOpen.
    if (!disk.input->seek(0)) {
        error = "cannot position the input at its start";
        return false;
    }
    disk.position = 0;
    FilterInfo info{};
    trace.line(0, "VwStreamOpen(local, %u, null, &info, proc)", unsigned{settings.typeId});
    int16_t status = rtn.streamOpen(s.local, settings.typeId, nullptr, &info, s.proc);
    trace.line(1, "-> %d", status);
    if (status != STATUS_OK) {
        const char *meaning = status == STATUS_WRONGTYPE  ? " (wrong type)"
                              : status == STATUS_NOMEMORY ? " (no memory)"
                                                          : "";
        error = "VwStreamOpen refused the file: status " + std::to_string(status) + meaning;
        return false;
    }
    s.opened = true;
    char name[sizeof info.displayName + 1] = {};
    memcpy(name, info.displayName, sizeof info.displayName);
    trace.line(1, "filter info: %" PRIu32 ", 0x%08" PRIx32 ", \"%s\"", info.hostDef0, info.hostDef4, name);

    trace.line(0, "VwStreamSection(local, proc)");
    status = rtn.streamSection(s.local, s.proc);
    trace.line(1, "-> %d", status);
    return true;
}

// VwStreamClose (after a successful open), VwLocalDown, VwFreeProc.
void Host::end(Session &s) {
    if (s.opened) {
        rtn.streamClose(s.local, s.proc);
        trace.line(0, "VwStreamClose(local, proc)");
    }
    if (s.local) {
        HostFile *back = nullptr;
        rtn.localDown(s.local, &back);
        trace.line(0, "VwLocalDown(local, &file) -> %s", back == &disk.host ? "file" : "another file");
        if (back != &disk.host)
            s.decode->fault("VwLocalDown handed back another file object");
    }
    if (s.proc) {
        rtn.freeProc(s.proc);
        trace.line(0, "VwFreeProc(proc)");
    }
    s = Session{s.host, s.decode};
}

std::string firstDifference(const Decode &a, const Decode &b) {
    for (uint32_t line = 0; line < MACPAINT_HEIGHT; line++)
        if (memcmp(&a.raster[size_t{line} * MACPAINT_LINE_BYTES],
                   &b.raster[size_t{line} * MACPAINT_LINE_BYTES], MACPAINT_LINE_BYTES) != 0)
            return "line " + std::to_string(line + 1) + " differs";
    return "";
}

// The straight decode: one proc block, every break answered 0.
bool decodeStraight(Host &host, Decode &decode, DocumentOutcome &outcome) {
    Session s{&host, &decode};
    if (!host.begin(s, outcome.error)) {
        host.end(s);
        return false;
    }
    // Each call delivers at least one line, so 720 calls are the most a
    // module that keeps its promises can need.
    for (int call = 0; call < MACPAINT_HEIGHT && !decode.sawEnd && decode.faults.empty(); call++) {
        host.trace.line(0, "VwStreamRead(local, proc)");
        int16_t status = host.rtn.streamRead(s.local, s.proc);
        host.trace.line(1, "-> %d", status);
    }
    if (!decode.sawEnd)
        decode.fault("no BREAK_END after " + std::to_string(decode.lines) + " lines");
    // A host records where the reader stands after the last line. Whether
    // the data lasted the finder has said already, from the bytes.
    (void)host.recordPosition(s, 0);
    host.end(s);
    outcome.linesDelivered = decode.lines;
    return true;
}

// The resumed decode: every break pauses, the position is recorded, and the
// next line comes from a fresh proc block into which the record is restored.
// Its lines must equal those of the straight decode.
void decodeResumed(Host &host, const Decode &straight, DocumentOutcome &outcome) {
    Decode decode;
    Session s{&host, &decode};
    std::string error;
    uint32_t restores = 0;
    bool going = host.begin(s, error);
    s.pauseEveryLine = true;
    while (going && !decode.sawEnd && decode.faults.empty()) {
        s.linesThisRead = 0;
        s.recordedInBreak = false;
        host.trace.line(0, "VwStreamRead(local, proc)");
        int16_t status = host.rtn.streamRead(s.local, s.proc);
        host.trace.line(1, "-> %d", status);
        if (s.linesThisRead != 1)
            decode.fault("VwStreamRead delivered " + std::to_string(s.linesThisRead) +
                         " lines although the host paused after each");
        if (decode.sawEnd || !decode.faults.empty())
            break;
        ResumeRecord record = host.recordPosition(s, 0);
        if (!s.recordedInBreak || memcmp(&record, &s.inBreak, sizeof record) != 0)
            decode.fault("the position recorded after line " + std::to_string(decode.lines) +
                         " differs from the one recorded in its break");
        if (record.linesLeft != MACPAINT_HEIGHT - decode.lines)
            decode.fault("linesLeft " + std::to_string(record.linesLeft) + " after line " +
                         std::to_string(decode.lines));
        host.end(s);
        going = host.begin(s, error);
        s.pauseEveryLine = true;
        if (going) {
            host.rtn.setData(&record, s.proc);
            host.trace.line(0, "VwSetData(savedPos %" PRIu32 ", linesLeft %u, proc)", record.savedPos,
                            unsigned{record.linesLeft});
            host.trace.line(0, "VwStreamSeek(local, proc)");
            status = host.rtn.streamSeek(s.local, s.proc);
            host.trace.line(1, "-> %d", status);
            restores++;
        }
    }
    host.end(s);

    if (!going)
        decode.fault(error);
    if (!decode.sawEnd && decode.faults.empty())
        decode.fault("no BREAK_END after " + std::to_string(decode.lines) + " lines");
    std::string difference =
        decode.faults.empty() ? firstDifference(straight, decode) : decode.faults.front();
    outcome.resumeDiffers = !difference.empty();
    outcome.resumeReport = outcome.resumeDiffers
                               ? "resume check: NOT identical: " + difference
                               : "resume check: identical, " + std::to_string(decode.lines) + " lines, " +
                                     std::to_string(restores) + " restores into fresh proc blocks";
}

} // namespace

DocumentOutcome convertDocument(const Module &module, Input &input, const DocumentSettings &settings,
                                Trace &trace) {
    DocumentOutcome outcome;
    Host host{module.rtn, trace, settings, DiskFile{}};
    host.disk.host = HostFile{nullptr, diskRead, nullptr, diskSeek};
    host.disk.input = &input;
    host.disk.trace = &trace;

    Decode straight;
    bool opened = decodeStraight(host, straight, outcome);
    if (opened && !straight.faults.empty())
        outcome.error = "the module broke the protocol: " + straight.faults.front();
    if (opened && straight.faults.empty() && settings.checkResume) {
        decodeResumed(host, straight, outcome);
        if (outcome.resumeDiffers)
            outcome.error = outcome.resumeReport;
    }
    if (host.disk.ioFailed && outcome.error.empty())
        outcome.error = "the input could not be read or positioned";
    if (outcome.error.empty()) {
        outcome.converted = true;
        outcome.raster = std::move(straight.raster);
    }
    return outcome;
}
