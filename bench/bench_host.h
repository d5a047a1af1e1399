/* SPDX-License-Identifier: MIT */
// The host side of the benchmark: a host file over bytes in memory, output
// routines that store each line as a host does, one document driven through
// the exports, and the same host work with no decoding behind it.
#ifndef MACPAINT_BENCH_BENCH_HOST_H
#define MACPAINT_BENCH_BENCH_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "macpaint.h"

constexpr size_t kRasterBytes = size_t{MACPAINT_HEIGHT} * MACPAINT_LINE_BYTES;

// A read-only file in memory with its own position: one per document, so
// threads share only the bytes. Bare on purpose: the tests' FakeHostFile,
// which logs every call, costs the protocol floor up to 2% more instructions.
struct MemoryHostFile {
    HostFile host; // first: the module calls the slots with this address
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    // When set, each read appends the number of lines stored so far, so that
    // the protocol floor can make the same reads at the same places.
    std::vector<uint32_t> *readLog = nullptr;
    const struct StoringHost *logLines = nullptr;

    MemoryHostFile(const uint8_t *bytes, size_t count);
};

// The host's output routines' state, reached through user1.
struct StoringHost {
    uint8_t raster[kRasterBytes];
    uint32_t linesStored = 0;
    uint32_t lineBreaks = 0;
    uint32_t endBreaks = 0;
    uint32_t announcements = 0;
};

// The exports one document goes through. Every module row calls through
// such a table, so that the module this benchmark is linked with and a
// module built from another commit, loaded beside it, are driven alike.
struct ModuleApi {
    VwAllocProcFn *allocProc;
    VwFreeProcFn *freeProc;
    VwSetUserFn *setUser;
    VwLocalUpFn *localUp;
    VwLocalDownFn *localDown;
    VwSetSoRtnFn *setSoRtn;
    VwStreamOpenFn *streamOpen;
    VwStreamSectionFn *streamSection;
    VwStreamReadFn *streamRead;
    VwStreamCloseFn *streamClose;
};

// The module this benchmark is linked with.
const ModuleApi &linkedModule();

// Another build of the module, loaded from path beside the linked one (its
// exports are bound within itself). Empty message on success.
std::string loadModule(const std::string &path, ModuleApi &api);

// One document in its own proc block, set up once and decoded again and
// again as a host converting an archive would.
struct ModuleDocument {
    const ModuleApi &api;
    MemoryHostFile file;
    StoringHost host{};
    ProcBlock *proc = nullptr;
    LocalFile *local = nullptr;
    FilterInfo info{};

    ModuleDocument(const uint8_t *bytes, size_t count, const ModuleApi &module = linkedModule());
    ~ModuleDocument();
    ModuleDocument(const ModuleDocument &) = delete;
    ModuleDocument &operator=(const ModuleDocument &) = delete;

    // Open, section, VwStreamRead until the end break, close. False when the
    // module refused the file or the protocol went wrong.
    bool decode();
};

// The host's share of a document without a decoder: the module's host file
// reads (same sizes, same places), the 720 scan-line calls on lines decoded
// beforehand and the 720 break calls, through the same routines.
struct ProtocolDocument {
    MemoryHostFile file;
    StoringHost host{};
    const uint8_t *lines;             // the decoded raster the scan-line calls hand over
    std::vector<uint32_t> readAtLine; // lines stored before each read
    uint8_t *blockBuffer;             // where the reads land, as in the module
    SoScanLineRtn scanLine;
    SoBreakRtn breakRtn;

    ProtocolDocument(const uint8_t *bytes, size_t count, const uint8_t *raster, std::vector<uint32_t> reads);
    ~ProtocolDocument();
    ProtocolDocument(const ProtocolDocument &) = delete;
    ProtocolDocument &operator=(const ProtocolDocument &) = delete;

    void replay();
};

// The reads the module makes for one whole document: lines stored before each.
std::vector<uint32_t> moduleReadSchedule(const uint8_t *bytes, size_t count);

#endif
