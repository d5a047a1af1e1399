// SPDX-License-Identifier: MIT
// A stand-in module for testing mpconvert's own checks: it plays a document
// of 720 lines (line n filled with the byte n % 256) through the routine
// table, and breaks one rule of the protocol as the variable FAULTY_MODULE
// says:
//   user2   passes user2 + 1 to the output routines
//   short   sends BREAK_END after 719 lines
//   slot    leaves the VwStreamRead slot of the routine table empty
//   resume  ignores a restored position and starts again at line 1
#include <cstdlib>
#include <cstring>

#include "macpaint.h"

#if defined(_WIN32)
#define FAULTY_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct FakeProc {
    ResumeRecord resume;   // savedPos holds the index of the next line
    uint32_t nextLine;     // index of the line the next read delivers
    SoRtn routines[4];     // break, section kind, image header, scan line
    uint64_t user1, user2; // as the host set them
    ImageHeader header;    // handed to the image header routine
    uint8_t line[72];      // the line being delivered
    bool faultUser2, faultShort, faultResume;
};

bool faultIs(const char *name) {
    const char *fault = getenv("FAULTY_MODULE");
    return fault && strcmp(fault, name) == 0;
}

int routineIndex(int16_t id) {
    switch (id) {
    case SORTN_BREAK:
        return 0;
    case SORTN_SECTIONKIND:
        return 1;
    case SORTN_IMAGEHEADER:
        return 2;
    case SORTN_SCANLINE:
        return 3;
    default:
        return -1;
    }
}

uint64_t user2Of(const FakeProc *proc) {
    return proc->faultUser2 ? proc->user2 + 1 : proc->user2;
}

ProcBlock *allocProc() {
    FakeProc *proc = new FakeProc{};
    proc->faultUser2 = faultIs("user2");
    proc->faultShort = faultIs("short");
    proc->faultResume = faultIs("resume");
    return reinterpret_cast<ProcBlock *>(proc);
}

FakeProc *fake(ProcBlock *proc) {
    return reinterpret_cast<FakeProc *>(proc);
}

void freeProc(ProcBlock *proc) {
    delete fake(proc);
}

void localUp(HostFile *file, LocalFile **out, ProcBlock *) {
    LocalFile *local = new LocalFile{};
    local->hostFile = file;
    local->selfPtr = local;
    *out = local;
}

void localDown(LocalFile *local, HostFile **file) {
    *file = local->hostFile;
    delete local;
}

void setUser(uint64_t user1, uint64_t user2, ProcBlock *proc) {
    fake(proc)->user1 = user1;
    fake(proc)->user2 = user2;
}

void setSoRtn(int16_t id, SoRtn routine, ProcBlock *proc) {
    int index = routineIndex(id);
    if (index >= 0)
        fake(proc)->routines[index] = routine;
}

int16_t streamOpen(LocalFile *, uint16_t typeId, void *, FilterInfo *info, ProcBlock *proc) {
    if (typeId != FILEID_MACPAINT)
        return STATUS_WRONGTYPE;
    memset(&fake(proc)->resume, 0, sizeof(ResumeRecord));
    fake(proc)->nextLine = 0;
    memcpy(info->displayName, "Faulty", 7);
    return STATUS_OK;
}

void streamClose(LocalFile *, ProcBlock *) {}

int16_t streamSection(LocalFile *, ProcBlock *block) {
    FakeProc *proc = fake(block);
    proc->resume.linesLeft = proc->faultShort ? MACPAINT_HEIGHT - 1 : MACPAINT_HEIGHT;
    proc->header =
        ImageHeader{sizeof(ImageHeader), 0x44, MACPAINT_WIDTH, MACPAINT_HEIGHT, 576, 1, 1, 1, 0, 0, {}};
    reinterpret_cast<SoSectionKindRtn>(proc->routines[1])(SECTIONKIND_IMAGE, 0, 0, proc->user1,
                                                          user2Of(proc));
    reinterpret_cast<SoImageHeaderRtn>(proc->routines[2])(&proc->header, proc->user1, user2Of(proc));
    return STATUS_OK;
}

int16_t streamRead(LocalFile *, ProcBlock *block) {
    FakeProc *proc = fake(block);
    for (;;) {
        memset(proc->line, static_cast<int>(proc->nextLine % 256), sizeof proc->line);
        proc->nextLine++;
        reinterpret_cast<SoScanLineRtn>(proc->routines[3])(proc->line, proc->user1, user2Of(proc));
        proc->resume.linesLeft--;
        auto breakRtn = reinterpret_cast<SoBreakRtn>(proc->routines[0]);
        if (proc->resume.linesLeft == 0) {
            breakRtn(BREAK_END, 0, proc->user1, user2Of(proc));
            return STATUS_OK;
        }
        if (breakRtn(BREAK_LINE, 0, proc->user1, user2Of(proc)) != 0)
            return STATUS_OK;
    }
}

int16_t streamTell(LocalFile *, ProcBlock *proc) {
    fake(proc)->resume.savedPos = fake(proc)->nextLine;
    return STATUS_OK;
}

int16_t streamSeek(LocalFile *, ProcBlock *proc) {
    if (!fake(proc)->faultResume)
        fake(proc)->nextLine = fake(proc)->resume.savedPos;
    return STATUS_OK;
}

void getData(void *record, ProcBlock *proc) {
    memcpy(record, &fake(proc)->resume, sizeof(ResumeRecord));
}

void setData(const void *record, ProcBlock *proc) {
    memcpy(&fake(proc)->resume, record, sizeof(ResumeRecord));
}

int32_t getInfo(void *, uint16_t) {
    return 0;
}

template <typename Routine> VwRtn slot(Routine routine) {
    return reinterpret_cast<VwRtn>(routine);
}

} // namespace

FAULTY_EXPORT void VwGetRtns(RtnTable *table, uint16_t) {
    memset(table, 0, sizeof *table);
    table->slots[RTN_STREAMOPEN] = slot(streamOpen);
    table->slots[RTN_STREAMSECTION] = slot(streamSection);
    table->slots[RTN_STREAMREAD] = faultIs("slot") ? nullptr : slot(streamRead);
    table->slots[RTN_STREAMTELL] = slot(streamTell);
    table->slots[RTN_STREAMSEEK] = slot(streamSeek);
    table->slots[RTN_GETINFO] = slot(getInfo);
    table->slots[RTN_GETDATA] = slot(getData);
    table->slots[RTN_SETDATA] = slot(setData);
    table->slots[RTN_LOCALUP] = slot(localUp);
    table->slots[RTN_LOCALDOWN] = slot(localDown);
    table->slots[RTN_ALLOCPROC] = slot(allocProc);
    table->slots[RTN_FREEPROC] = slot(freeProc);
    table->slots[RTN_SETUSER] = slot(setUser);
    table->slots[RTN_SETSORTN] = slot(setSoRtn);
    table->slots[RTN_STREAMCLOSE] = slot(streamClose);
}
