// SPDX-License-Identifier: MIT
// The checked build's record of what the host made, released and called, and
// its reports. The module proper keeps no global state; this file does, for
// the checked build alone, behind one lock.
#include "checked.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "block_reader.h"
#include "output_routines.h"
#include "platform.h"

namespace {

// ---- Reports

// MACPAINT_CHECK_ABORT set to anything but "" or "0" makes the first report
// of a misuse abort, so that a debugger stops where it happened. Notes never
// abort: they name calls the contract allows.
bool abortWanted() {
    const char *value = getenv("MACPAINT_CHECK_ABORT");
    return value && value[0] && strcmp(value, "0") != 0;
}

enum class Weight { Misuse, Note };

// printf's form, which the format attribute has the compiler check at every
// call: the reports are written in it.
// NOLINTNEXTLINE(cert-dcl50-cpp)
__attribute__((format(printf, 3, 4))) void report(Weight weight, const char *routine, const char *format,
                                                  ...) {
    char line[640];
    int head = snprintf(line, sizeof line, "macpaint-check: %s: %s", routine,
                        weight == Weight::Note ? "note: " : "");
    va_list args;
    va_start(args, format);
    // A report cut at the line's end is still a report: the length is not needed.
    (void)vsnprintf(line + head, sizeof line - static_cast<size_t>(head) - 1, format, args);
    va_end(args);
    size_t end = strlen(line); // at most sizeof line - 2: one byte was kept for the line end
    line[end] = '\n';
    line[end + 1] = '\0';
    // Nothing is left to tell when standard error fails.
    (void)fputs(line, stderr);
    (void)fflush(stderr);
    platformCheckedDebugString(line);
    if (weight == Weight::Misuse && abortWanted())
        abort();
}

// ---- What the module made

enum class Kind : uint8_t { Empty, Proc, Local };

struct Tracked {
    const void *address;
    Kind kind;
    bool released;
    // A proc block's document.
    bool routinesSet;       // VwLocalUp has been called on it
    bool opened;            // VwStreamOpen succeeded and no VwStreamClose came since
    bool closedOnce;        // for the wording of a call after the close
    bool setDataPending;    // VwSetData since the open or the last VwStreamSeek
    bool saidRoutines;      // the missing routines are reported once a document
    const LocalFile *local; // a proc block's record from its last VwLocalUp
    const ProcBlock *owner; // a local file record's proc block
    uint32_t *lineStarts;   // where each line begins, once the open file was read for a record
};

// More than any host holds at once; past it blocks go untracked, and are
// then judged as the release module judges them: not at all.
constexpr size_t kMaxTracked = 8192;
// Released blocks and records are kept, filled with kReleasedFill, so that a
// later use finds them here and the address is not handed out again.
constexpr size_t kQuarantine = 256;
constexpr uint8_t kReleasedFill = 0xDD;

Tracked *gTracked;
size_t gTrackedHigh;
bool gTrackedFullSaid;
const void *gQuarantine[kQuarantine];
size_t gQuarantineNext;

struct Locked {
    Locked() { platformCheckedLock(); }
    ~Locked() { platformCheckedUnlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// Under the lock.
Tracked *find(const void *address, Kind kind) {
    if (!address)
        return nullptr;
    for (size_t i = 0; i < gTrackedHigh; i++)
        if (gTracked[i].kind == kind && gTracked[i].address == address)
            return &gTracked[i];
    return nullptr;
}

Tracked *track(const void *address, Kind kind) {
    if (!gTracked)
        gTracked = static_cast<Tracked *>(calloc(kMaxTracked, sizeof(Tracked)));
    if (!gTracked)
        return nullptr;
    for (size_t i = 0; i < kMaxTracked; i++) {
        if (gTracked[i].kind != Kind::Empty)
            continue;
        gTracked[i] = Tracked{};
        gTracked[i].address = address;
        gTracked[i].kind = kind;
        if (i >= gTrackedHigh)
            gTrackedHigh = i + 1;
        return &gTracked[i];
    }
    if (!gTrackedFullSaid) {
        gTrackedFullSaid = true;
        report(Weight::Note, "VwAllocProc", "more than %u blocks and records at once; the rest go unchecked",
               static_cast<unsigned>(kMaxTracked));
    }
    return nullptr;
}

void forgetLineStarts(Tracked *t) {
    free(t->lineStarts);
    t->lineStarts = nullptr;
}

// Keeps a released allocation aside; the oldest kept one goes back to the
// heap and out of the record.
void quarantine(Tracked *t, size_t bytes) {
    void *block = const_cast<void *>(t->address);
    t->released = true;
    t->opened = false;
    forgetLineStarts(t);
    memset(block, kReleasedFill, bytes);
    const void *oldest = gQuarantine[gQuarantineNext];
    gQuarantine[gQuarantineNext] = block;
    gQuarantineNext = (gQuarantineNext + 1) % kQuarantine;
    if (!oldest)
        return;
    for (size_t i = 0; i < gTrackedHigh; i++)
        if (gTracked[i].address == oldest)
            gTracked[i] = Tracked{};
    platformFree(const_cast<void *>(oldest));
}

// ---- Where the call comes from

// The host routine this thread is in, and whose proc block it serves; a
// thread without room for its record is taken as outside every routine.
CheckedThread *thisThread() {
    static CheckedThread outside;
    CheckedThread *thread = platformCheckedThread();
    if (!thread) {
        outside = CheckedThread{nullptr, -1, 1};
        return &outside;
    }
    if (!thread->made) {
        thread->routine = -1;
        thread->made = 1;
    }
    return thread;
}

const char *routineName(int routine) {
    switch (static_cast<HostRoutine>(routine)) {
    case HostRoutine::SectionKind:
        return "section-kind routine";
    case HostRoutine::ImageHeader:
        return "image-header routine";
    case HostRoutine::ScanLine:
        return "scan-line routine";
    case HostRoutine::Break:
        return "break routine";
    case HostRoutine::FileRead:
        return "host file's read";
    case HostRoutine::FileSeek:
        return "host file's seek";
    }
    return "host routine";
}

bool insideFileRoutine(const CheckedThread *thread) {
    return thread->routine == static_cast<int>(HostRoutine::FileRead) ||
           thread->routine == static_cast<int>(HostRoutine::FileSeek);
}

// ---- Arguments

// A pointer argument that must lead to an object of the host's.
CheckedGo needed(const char *routine, const void *pointer, const char *what) {
    if (pointer)
        return CheckedGo::On;
    report(Weight::Misuse, routine, "the %s is null; the call needs one", what);
    return CheckedGo::Stop;
}

// The proc block's record, or null for one the checks cannot follow (never
// made: reported; or untracked). Stop for null, released, or a forbidden call
// from inside one of its routines.
CheckedGo procArgument(const char *routine, const ProcBlock *proc, CheckedInside inside, Tracked **out) {
    *out = nullptr;
    if (!proc) {
        report(Weight::Misuse, routine, "the proc block is null; pass the block VwAllocProc returned");
        return CheckedGo::Stop;
    }
    const CheckedThread *thread = thisThread();
    if (thread->routine >= 0 && thread->proc == proc &&
        (inside == CheckedInside::Forbidden || insideFileRoutine(thread))) {
        report(Weight::Misuse, routine,
               "called from inside the %s of proc block %p; an output routine may only record a position "
               "(VwStreamTell, VwGetData) and change routines or user values (VwSetSoRtn, VwSetUser), and a "
               "host file routine may not call the module for its block: make the call after VwStreamRead "
               "returns",
               routineName(thread->routine), static_cast<const void *>(proc));
        return CheckedGo::Stop;
    }
    if (thread->routine >= 0 && thread->proc == proc && inside == CheckedInside::Noted)
        report(Weight::Note, routine,
               "a restore from inside the %s of proc block %p: the contract lets an output routine record a "
               "position, not restore one; the read goes on from the record, or ends after this line for an "
               "end record. Restoring between VwStreamRead calls needs neither",
               routineName(thread->routine), static_cast<const void *>(proc));
    Locked lock;
    Tracked *t = find(proc, Kind::Proc);
    if (t && t->released) {
        report(Weight::Misuse, routine,
               "proc block %p was released by VwFreeProc; use a block from VwAllocProc until its VwFreeProc, "
               "and none after",
               static_cast<const void *>(proc));
        return CheckedGo::Stop;
    }
    if (!t && !gTrackedFullSaid) {
        report(Weight::Misuse, routine,
               "proc block %p was not made by VwAllocProc; pass the block VwAllocProc returned (only "
               "VwFreeProc takes a byte copy of one)",
               static_cast<const void *>(proc));
        return CheckedGo::On;
    }
    *out = t;
    return CheckedGo::On;
}

// The local file record of a call that reads the host file.
CheckedGo localArgument(const char *routine, const LocalFile *local, const ProcBlock *proc) {
    if (!local) {
        report(Weight::Misuse, routine, "the local file record is null; pass the record VwLocalUp stored");
        return CheckedGo::Stop;
    }
    Locked lock;
    Tracked *t = find(local, Kind::Local);
    if (t && t->released) {
        report(Weight::Misuse, routine,
               "local file record %p was released by VwLocalDown; make a new one with VwLocalUp",
               static_cast<const void *>(local));
        return CheckedGo::Stop;
    }
    if (!t) {
        report(Weight::Misuse, routine,
               "local file record %p was not made by VwLocalUp; pass the record VwLocalUp stored (only "
               "VwLocalDown takes a byte copy of one)",
               static_cast<const void *>(local));
    } else if (t->owner != proc) {
        report(
            Weight::Misuse, routine,
            "local file record %p was made by VwLocalUp for proc block %p, not for %p; pass each block the "
            "record made for it",
            static_cast<const void *>(local), static_cast<const void *>(t->owner),
            static_cast<const void *>(proc));
    }
    if (!local->hostFile) {
        report(Weight::Misuse, routine, "local file record %p holds no host file object",
               static_cast<const void *>(local));
        return CheckedGo::Stop;
    }
    return CheckedGo::On;
}

// A call that needs an open document.
CheckedGo needOpen(const char *routine, const Tracked *t) {
    if (!t || t->opened)
        return CheckedGo::On;
    if (t->closedOnce)
        report(Weight::Misuse, routine,
               "proc block %p has no document open: VwStreamClose closed it; VwStreamOpen the next one first",
               t->address);
    else
        report(Weight::Misuse, routine, "proc block %p has no document open; call VwStreamOpen first",
               t->address);
    return CheckedGo::Stop;
}

// A section or a read with nowhere to deliver: no VwLocalUp yet, or no
// scan-line routine, as when the host registers before VwLocalUp resets all.
void needRoutines(const char *routine, const ProcBlock *proc, Tracked *t) {
    if (!t || t->saidRoutines)
        return;
    t->saidRoutines = true;
    if (!t->routinesSet)
        report(Weight::Misuse, routine,
               "proc block %p has had no VwLocalUp, so no output routine is set; call VwLocalUp, then "
               "VwSetSoRtn, before VwStreamSection and VwStreamRead",
               t->address);
    else if (!soRtnDoesSomething(proc->SoRtnTable[SOPOS_SCANLINE]))
        report(Weight::Misuse, routine,
               "proc block %p has no scan-line routine, so its lines go nowhere; register the output "
               "routines with VwSetSoRtn after VwLocalUp, which resets them all",
               t->address);
    else
        t->saidRoutines = false;
}

// ---- The resume record against the file

// Where each of the 720 lines begins, and the end of the last, as the reader
// counts positions, for the file read from its start through the host's
// file; false when the file gives nothing.
constexpr uint32_t kMostFileBytes = 48 * READER_BLOCK_BYTES; // headers and 720 of the longest lines

bool findLineStarts(LocalFile *local, const ProcBlock *proc, uint32_t *starts) {
    uint8_t *bytes = static_cast<uint8_t *>(malloc(kMostFileBytes));
    if (!bytes)
        return false;
    HostFile *file = local->hostFile;
    uint32_t size = 0;
    {
        CheckedHostCall call(proc, HostRoutine::FileSeek);
        file->seek(file, HOST_SEEK_FROM_START, 0);
    }
    while (size < kMostFileBytes) {
        uint32_t delivered = 0;
        {
            CheckedHostCall call(proc, HostRoutine::FileRead);
            file->read(file, bytes + size, READER_BLOCK_BYTES, &delivered);
        }
        int16_t count = deliveredBlockCount(delivered);
        if (count <= 0)
            break;
        size += static_cast<uint32_t>(count);
        if (count < READER_BLOCK_BYTES)
            break;
    }
    uint32_t at = 0;
    auto fetch = [&]() -> int { return at < size ? bytes[at++] : (at++, -1); };
    at = size > 65 && bytes[65] == 'P' ? 640 : 512;
    for (int line = 0; line < MACPAINT_HEIGHT; line++) {
        starts[line] = at;
        for (int written = 0; written < MACPAINT_LINE_BYTES;) {
            int count = fetch();
            if (count < 0) {
                fetch();
                written += 258;
            } else if (count < 0x80) {
                for (int i = 0; i <= count; i++)
                    fetch();
                written += count + 1;
            } else {
                fetch();
                written += 257 - count;
            }
        }
    }
    starts[MACPAINT_HEIGHT] = at;
    free(bytes);
    return true;
}

void judgeRecord(LocalFile *local, const ProcBlock *proc, Tracked *t) {
    const ResumeRecord &record = proc->state.resume;
    if (record.linesLeft > MACPAINT_HEIGHT) {
        report(
            Weight::Misuse, "VwStreamSeek",
            "the resume record's linesLeft is %u, above 720; restore the 8 bytes VwGetData gave, unchanged",
            static_cast<unsigned>(record.linesLeft));
        return;
    }
    if (!t->lineStarts) {
        t->lineStarts = static_cast<uint32_t *>(malloc((MACPAINT_HEIGHT + 1) * sizeof(uint32_t)));
        if (t->lineStarts && !findLineStarts(local, proc, t->lineStarts))
            forgetLineStarts(t);
        if (!t->lineStarts)
            return;
    }
    unsigned done = MACPAINT_HEIGHT - record.linesLeft; // lines before the record's place
    uint32_t want = t->lineStarts[done];
    if (record.savedPos == want)
        return;
    char place[48];
    if (done == MACPAINT_HEIGHT)
        (void)snprintf(place, sizeof place, "the last line ends");
    else
        (void)snprintf(place, sizeof place, "line %u begins", done + 1); // at most "line 720 begins"
    report(Weight::Misuse, "VwStreamSeek",
           "the resume record's savedPos %u is not where %s in this file (%u), as its linesLeft %u says; "
           "restore the 8 bytes that VwGetData gave after VwStreamTell, for this file, unchanged",
           static_cast<unsigned>(record.savedPos), place, static_cast<unsigned>(want),
           static_cast<unsigned>(record.linesLeft));
}

} // namespace

// ---- The hooks

CheckedGo checkedProc(const char *routine, const ProcBlock *proc, CheckedInside inside) {
    Tracked *t;
    return procArgument(routine, proc, inside, &t);
}

void checkedMadeProc(const ProcBlock *proc) {
    Locked lock;
    if (Tracked *stale = find(proc, Kind::Proc))
        stale->kind = Kind::Empty; // handed out again after its quarantine
    track(proc, Kind::Proc);
}

void checkedFreeProc(ProcBlock *proc) {
    const char *routine = "VwFreeProc";
    if (needed(routine, proc, "proc block") == CheckedGo::Stop)
        return;
    const CheckedThread *thread = thisThread();
    if (thread->routine >= 0 && thread->proc == proc) {
        report(Weight::Misuse, routine,
               "called from inside the %s of proc block %p, which is still decoding; release it after "
               "VwStreamRead returns",
               routineName(thread->routine), static_cast<const void *>(proc));
        return;
    }
    Locked lock;
    Tracked *t = find(proc, Kind::Proc);
    if (t && t->released) {
        report(Weight::Misuse, routine,
               "proc block %p is released twice; VwFreeProc releases each block once, and the block is not "
               "used after it",
               static_cast<const void *>(proc));
        return;
    }
    // A byte copy leads to its allocation through selfPtr.
    const ProcBlock *allocation = t ? proc : proc->selfPtr;
    if (!allocation)
        return; // nothing to release, as the release module does
    if (!t) {
        t = find(allocation, Kind::Proc);
        if (t && t->released) {
            report(Weight::Misuse, routine,
                   "the copy %p leads to proc block %p, which is released already; VwFreeProc releases "
                   "each block once",
                   static_cast<const void *>(proc), static_cast<const void *>(allocation));
            return;
        }
        if (!t && gTrackedFullSaid) {
            platformFree(
                const_cast<ProcBlock *>(allocation)); // untracked: released as the release module does
            return;
        }
        if (!t) {
            report(Weight::Misuse, routine,
                   "proc block %p was not made by VwAllocProc, and is left alone; pass the block "
                   "VwAllocProc returned, or a byte copy of it",
                   static_cast<const void *>(proc));
            return;
        }
    }
    if (t->opened)
        report(Weight::Misuse, routine,
               "proc block %p still has a document open, whose block buffer is lost; VwStreamClose first",
               t->address);
    quarantine(t, sizeof(ProcBlock));
}

CheckedGo checkedGetData(const void *resume, const ProcBlock *proc) {
    if (checkedProc("VwGetData", proc, CheckedInside::Allowed) == CheckedGo::Stop)
        return CheckedGo::Stop;
    return needed("VwGetData", resume, "buffer for the resume record");
}

CheckedGo checkedSetData(const void *resume, const ProcBlock *proc) {
    Tracked *t;
    if (procArgument("VwSetData", proc, CheckedInside::Allowed, &t) == CheckedGo::Stop ||
        needed("VwSetData", resume, "resume record") == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (t)
        t->setDataPending = true;
    return CheckedGo::On;
}

CheckedGo checkedLocalUp(const HostFile *hostFile, LocalFile **localOut, const ProcBlock *proc) {
    if (checkedProc("VwLocalUp", proc, CheckedInside::Allowed) == CheckedGo::Stop ||
        needed("VwLocalUp", localOut, "place for the local file record") == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (needed("VwLocalUp", hostFile, "host file object") == CheckedGo::Stop) {
        *localOut = nullptr; // as when the record cannot be made
        return CheckedGo::Stop;
    }
    return CheckedGo::On;
}

void checkedLocalMade(const LocalFile *local, const ProcBlock *proc) {
    Locked lock;
    Tracked *p = find(proc, Kind::Proc);
    if (p) {
        p->routinesSet = true;
        p->local = local;
    }
    if (!local)
        return;
    if (Tracked *stale = find(local, Kind::Local))
        stale->kind = Kind::Empty;
    if (Tracked *t = track(local, Kind::Local))
        t->owner = proc;
}

void checkedLocalDown(LocalFile *local, HostFile **hostFileOut) {
    const char *routine = "VwLocalDown";
    if (needed(routine, local, "local file record") == CheckedGo::Stop ||
        needed(routine, hostFileOut, "place for the host file object") == CheckedGo::Stop)
        return;
    Locked lock;
    Tracked *t = find(local, Kind::Local);
    if (t && t->released) {
        report(Weight::Misuse, routine,
               "local file record %p is released twice; VwLocalDown releases each record once, and the "
               "record is not used after it",
               static_cast<const void *>(local));
        return;
    }
    const LocalFile *allocation = t ? local : local->selfPtr;
    if (!t) {
        t = find(allocation, Kind::Local);
        if (!t || t->released) {
            report(Weight::Misuse, routine,
                   t ? "the copy %p leads to a local file record that is released already; VwLocalDown "
                       "releases each record once"
                     : "local file record %p was not made by VwLocalUp, and is left alone; pass the record "
                       "VwLocalUp stored, or a byte copy of it",
                   static_cast<const void *>(local));
            return;
        }
    }
    if (Tracked *owner = find(t->owner, Kind::Proc))
        if (!owner->released && owner->opened && owner->local == allocation)
            report(Weight::Misuse, routine,
                   "local file record %p is still in use: proc block %p has a document open on it; "
                   "VwStreamClose first, then VwLocalDown",
                   t->address, owner->address);
    uint8_t *localBuf = local->localBuf;
    *hostFileOut = local->hostFile;
    if (localBuf)
        platformFree(localBuf);
    quarantine(t, sizeof(LocalFile));
}

int checkedGetRtns(const RtnTable *rtns, uint16_t level) {
    if (needed("VwGetRtns", rtns, "routine table") == CheckedGo::Stop)
        return 0;
    if (level < 30)
        report(Weight::Note, "VwGetRtns",
               "level %u is below 30: the slots that level does not reach keep what the host put there; "
               "ask for level 30",
               static_cast<unsigned>(level));
    return 1;
}

CheckedGo checkedGetInfo(const void *answer, uint16_t infoId) {
    if (needed("VwGetInfo", answer, "answer buffer") == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (infoId < 1 || infoId > 13)
        report(Weight::Note, "VwGetInfo",
               "info id %u is not one of 1 to 13: the answer is 0 and nothing is written",
               static_cast<unsigned>(infoId));
    return CheckedGo::On;
}

CheckedGo checkedOpen(const LocalFile *local, const FilterInfo *info, const ProcBlock *proc) {
    const char *routine = "VwStreamOpen";
    Tracked *t;
    if (procArgument(routine, proc, CheckedInside::Forbidden, &t) == CheckedGo::Stop ||
        needed(routine, info, "filter info record") == CheckedGo::Stop ||
        localArgument(routine, local, proc) == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (t && t->opened)
        report(Weight::Misuse, routine,
               "proc block %p has a document open already, whose block buffer is now lost; VwStreamClose "
               "each document before the next VwStreamOpen",
               t->address);
    return CheckedGo::On;
}

void checkedOpened(const ProcBlock *proc) {
    Locked lock;
    Tracked *t = find(proc, Kind::Proc);
    if (!t)
        return;
    t->opened = true;
    t->setDataPending = false;
    t->saidRoutines = false;
    forgetLineStarts(t);
}

CheckedGo checkedClose(const ProcBlock *proc) {
    Tracked *t;
    if (procArgument("VwStreamClose", proc, CheckedInside::Forbidden, &t) == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (t && t->opened) {
        Locked lock;
        t->opened = false;
        t->closedOnce = true;
        forgetLineStarts(t);
    }
    return CheckedGo::On;
}

CheckedGo checkedSection(const ProcBlock *proc) {
    const char *routine = "VwStreamSection";
    Tracked *t;
    if (procArgument(routine, proc, CheckedInside::Forbidden, &t) == CheckedGo::Stop ||
        needOpen(routine, t) == CheckedGo::Stop)
        return CheckedGo::Stop;
    needRoutines(routine, proc, t);
    return CheckedGo::On;
}

CheckedGo checkedRead(const LocalFile *local, const ProcBlock *proc) {
    const char *routine = "VwStreamRead";
    Tracked *t;
    if (procArgument(routine, proc, CheckedInside::Forbidden, &t) == CheckedGo::Stop ||
        localArgument(routine, local, proc) == CheckedGo::Stop || needOpen(routine, t) == CheckedGo::Stop)
        return CheckedGo::Stop;
    needRoutines(routine, proc, t);
    return CheckedGo::On;
}

CheckedGo checkedTell(const ProcBlock *proc) {
    const char *routine = "VwStreamTell";
    Tracked *t;
    if (procArgument(routine, proc, CheckedInside::Allowed, &t) == CheckedGo::Stop)
        return CheckedGo::Stop;
    return needOpen(routine, t);
}

CheckedGo checkedSeek(const LocalFile *local, const ProcBlock *proc) {
    const char *routine = "VwStreamSeek";
    Tracked *t;
    if (procArgument(routine, proc, CheckedInside::Noted, &t) == CheckedGo::Stop ||
        localArgument(routine, local, proc) == CheckedGo::Stop || needOpen(routine, t) == CheckedGo::Stop)
        return CheckedGo::Stop;
    if (!t)
        return CheckedGo::On;
    if (!t->setDataPending) {
        report(Weight::Misuse, routine,
               "no VwSetData since the last VwStreamOpen or VwStreamSeek on proc block %p; restore a "
               "position with VwSetData, then VwStreamSeek",
               t->address);
        return CheckedGo::On;
    }
    t->setDataPending = false;
    judgeRecord(const_cast<LocalFile *>(local), proc, t);
    return CheckedGo::On;
}

CheckedHostCall::CheckedHostCall(const ProcBlock *proc, HostRoutine routine) {
    CheckedThread *thread = thisThread();
    outerProc = thread->proc;
    outerRoutine = thread->routine;
    thread->proc = proc;
    thread->routine = static_cast<int>(routine);
}

CheckedHostCall::~CheckedHostCall() {
    CheckedThread *thread = thisThread();
    thread->proc = outerProc;
    thread->routine = outerRoutine;
}

void checkedDelivered(uint32_t delivered, uint32_t asked) {
    if (static_cast<int32_t>(delivered) < 0)
        report(Weight::Misuse, "host file read",
               "reported %d bytes delivered, below zero; store how many bytes came, 0 for none",
               static_cast<int>(static_cast<int32_t>(delivered)));
    else if (delivered > asked)
        report(Weight::Misuse, "host file read",
               "reported %u bytes delivered for a request of %u; store at most the count asked for",
               static_cast<unsigned>(delivered), static_cast<unsigned>(asked));
}
