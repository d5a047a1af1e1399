// SPDX-License-Identifier: MIT
#include "bench_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

StoringHost &hostOf(uint64_t user1) {
    return *reinterpret_cast<StoringHost *>(static_cast<uintptr_t>(user1));
}

int32_t memoryRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    MemoryHostFile *file = reinterpret_cast<MemoryHostFile *>(host);
    uint32_t available = file->position < file->size ? file->size - file->position : 0;
    uint32_t n = count < available ? count : available;
    memcpy(buffer, file->data + file->position, n);
    file->position += n;
    *delivered = n;
    if (file->readLog)
        file->readLog->push_back(file->logLines->linesStored);
    return 0;
}

int32_t memorySeek(HostFile *host, uint32_t, uint32_t offset) {
    reinterpret_cast<MemoryHostFile *>(host)->position = offset;
    return 0;
}

// A host converting documents copies each line out while the call lasts.
void storeScanLine(const uint8_t *line, uint64_t user1, uint64_t) {
    StoringHost &host = hostOf(user1);
    if (host.linesStored < MACPAINT_HEIGHT)
        memcpy(host.raster + size_t{host.linesStored} * MACPAINT_LINE_BYTES, line, MACPAINT_LINE_BYTES);
    host.linesStored++;
}

uint16_t answerBreak(uint32_t code, uint32_t, uint64_t user1, uint64_t) {
    StoringHost &host = hostOf(user1);
    if (code == BREAK_END)
        host.endBreaks++;
    else
        host.lineBreaks++;
    return 0;
}

void noteSectionKind(uint32_t, uint32_t, uint32_t, uint64_t user1, uint64_t) {
    hostOf(user1).announcements++;
}

void noteImageHeader(const ImageHeader *, uint64_t user1, uint64_t) {
    hostOf(user1).announcements++;
}

template <typename Routine> SoRtn soRtn(Routine routine) {
    return reinterpret_cast<SoRtn>(routine);
}

void resetHost(StoringHost &host) {
    host.linesStored = 0;
    host.lineBreaks = 0;
    host.endBreaks = 0;
    host.announcements = 0;
}

} // namespace

const ModuleApi &linkedModule() {
    static const ModuleApi api = {VwAllocProc, VwFreeProc,   VwSetUser,       VwLocalUp,    VwLocalDown,
                                  VwSetSoRtn,  VwStreamOpen, VwStreamSection, VwStreamRead, VwStreamClose};
    return api;
}

namespace {

template <typename Fn> bool bind(void *library, const char *name, Fn *&slot) {
    slot = reinterpret_cast<Fn *>(dlsym(library, name));
    return slot != nullptr;
}

} // namespace

std::string loadModule(const std::string &path, ModuleApi &api) {
    // Local, so that neither module's exports stand in for the other's.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return dlerror();
    if (!bind(library, "VwAllocProc", api.allocProc) || !bind(library, "VwFreeProc", api.freeProc) ||
        !bind(library, "VwSetUser", api.setUser) || !bind(library, "VwLocalUp", api.localUp) ||
        !bind(library, "VwLocalDown", api.localDown) || !bind(library, "VwSetSoRtn", api.setSoRtn) ||
        !bind(library, "VwStreamOpen", api.streamOpen) ||
        !bind(library, "VwStreamSection", api.streamSection) ||
        !bind(library, "VwStreamRead", api.streamRead) || !bind(library, "VwStreamClose", api.streamClose))
        return path + " lacks an export the benchmark calls";
    return "";
}

MemoryHostFile::MemoryHostFile(const uint8_t *bytes, size_t count)
    : data(bytes), size(static_cast<uint32_t>(count)) {
    host.slot0 = nullptr;
    host.read = memoryRead;
    host.slot2 = nullptr;
    host.seek = memorySeek;
}

ModuleDocument::ModuleDocument(const uint8_t *bytes, size_t count, const ModuleApi &module)
    : api(module), file(bytes, count) {
    proc = api.allocProc();
    if (!proc)
        abort();
    api.localUp(&file.host, &local, proc);
    if (!local)
        abort();
    api.setUser(reinterpret_cast<uintptr_t>(&host), 0, proc);
    api.setSoRtn(SORTN_BREAK, soRtn(answerBreak), proc);
    api.setSoRtn(SORTN_SECTIONKIND, soRtn(noteSectionKind), proc);
    api.setSoRtn(SORTN_IMAGEHEADER, soRtn(noteImageHeader), proc);
    api.setSoRtn(SORTN_SCANLINE, soRtn(storeScanLine), proc);
}

ModuleDocument::~ModuleDocument() {
    HostFile *back = nullptr;
    api.localDown(local, &back);
    api.freeProc(proc);
}

bool ModuleDocument::decode() {
    file.position = 0;
    resetHost(host);
    if (api.streamOpen(local, FILEID_MACPAINT, nullptr, &info, proc) != STATUS_OK)
        return false;
    api.streamSection(local, proc);
    // Every break is answered 0, so one call delivers the whole section; the
    // bound only stops a broken module from looping.
    for (int calls = 0; host.endBreaks == 0 && calls < MACPAINT_HEIGHT; calls++)
        api.streamRead(local, proc);
    api.streamClose(local, proc);
    return host.linesStored == MACPAINT_HEIGHT && host.lineBreaks == MACPAINT_HEIGHT - 1 &&
           host.endBreaks == 1 && host.announcements == 2;
}

std::vector<uint32_t> moduleReadSchedule(const uint8_t *bytes, size_t count) {
    std::vector<uint32_t> reads;
    ModuleDocument document(bytes, count);
    document.file.readLog = &reads;
    document.file.logLines = &document.host;
    document.decode();
    return reads;
}

ProtocolDocument::ProtocolDocument(const uint8_t *bytes, size_t count, const uint8_t *raster,
                                   std::vector<uint32_t> reads)
    : file(bytes, count), lines(raster), readAtLine(std::move(reads)),
      blockBuffer(static_cast<uint8_t *>(malloc(4106))), scanLine(storeScanLine), breakRtn(answerBreak) {
    if (!blockBuffer)
        abort();
}

ProtocolDocument::~ProtocolDocument() {
    free(blockBuffer);
}

void ProtocolDocument::replay() {
    file.position = 0;
    resetHost(host);
    uint64_t user1 = reinterpret_cast<uintptr_t>(&host);
    size_t nextRead = 0;
    for (uint32_t y = 0; y < MACPAINT_HEIGHT; y++) {
        while (nextRead < readAtLine.size() && readAtLine[nextRead] == y) {
            uint32_t delivered = 0;
            file.host.read(&file.host, blockBuffer, 4096, &delivered);
            nextRead++;
        }
        scanLine(lines + size_t{y} * MACPAINT_LINE_BYTES, user1, 0);
        breakRtn(y + 1 == MACPAINT_HEIGHT ? BREAK_END : BREAK_LINE, 0, user1, 0);
    }
}
