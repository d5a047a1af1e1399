/* SPDX-License-Identifier: MIT */
/* A host that gets the protocol wrong on purpose, one way per case, on the
 * checked module, which must name each mistake in its report and go on
 * without a crash. One row of the table per misuse: what the host does, and
 * the report it must get, which is then the only report of the case. The
 * first row does everything right and must get none.
 *
 *   misuse_host MODULE            every case; fails on the first that differs
 *   misuse_host MODULE --abort    one misuse, for a run with MACPAINT_CHECK_ABORT=1
 *
 * Plain C11, loading the module by its file name as a host does. */
#define _POSIX_C_SOURCE 200809L /* dup, dup2 and fileno, to catch standard error */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <macpaint/macpaint_routines.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define dup    _dup
#define dup2   _dup2
#define fileno _fileno
static VwGetRtnsRtn loadModule(const char *path) {
    HMODULE module = LoadLibraryA(path);
    return module ? (VwGetRtnsRtn)(VwRtn)GetProcAddress(module, "VwGetRtns") : NULL;
}
#else
#include <dlfcn.h>
#include <unistd.h>
static VwGetRtnsRtn loadModule(const char *path) {
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void *address = module ? dlsym(module, "VwGetRtns") : NULL;
    VwGetRtnsRtn routine;
    memcpy(&routine, &address, sizeof routine);
    return routine;
}
#endif

static VwGetRtnsRtn getRtns;
static MacPaintRoutines rtn;

/* ---- A host file over a picture in memory: 720 lines of a few runs each */

#define FILE_BYTES (512 + MACPAINT_HEIGHT * 4)

typedef struct MemoryFile {
    HostFile host;
    const uint8_t *bytes;
    uint32_t size, position;
    uint32_t misreport;     /* when non-zero, the count every read reports */
    ProcBlock *callsTellOf; /* when set, every read calls VwStreamTell on it */
} MemoryFile;

static uint8_t picture[FILE_BYTES];

static void makePicture(void) {
    for (int line = 0; line < MACPAINT_HEIGHT; line++) {
        uint8_t *at = picture + 512 + line * 4;
        at[0] = 0xDD; /* 36 copies of */
        at[1] = (uint8_t)line;
        at[2] = 0xDD; /* and 36 of */
        at[3] = (uint8_t)~line;
    }
}

static int32_t memoryRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    MemoryFile *file = (MemoryFile *)host;
    uint32_t left = file->position < file->size ? file->size - file->position : 0;
    uint32_t n = count < left ? count : left;
    memcpy(buffer, file->bytes + file->position, n);
    file->position += n;
    *delivered = file->misreport ? file->misreport : n;
    if (file->callsTellOf)
        rtn.streamTell(NULL, file->callsTellOf);
    return 0;
}

static int32_t memorySeek(HostFile *host, uint32_t origin, uint32_t offset) {
    (void)origin;
    ((MemoryFile *)host)->position = offset;
    return 0;
}

static MemoryFile memoryFile(void) {
    MemoryFile file;
    memset(&file, 0, sizeof file);
    file.host.read = memoryRead;
    file.host.seek = memorySeek;
    file.bytes = picture;
    file.size = FILE_BYTES;
    return file;
}

/* ---- One document, with the output routines a case may give a task */

typedef struct Document {
    MemoryFile file;
    LocalFile *local;
    ProcBlock *proc;
    FilterInfo info;
    uint32_t lines;
    uint32_t pauseAfter; /* the break routine answers 1 after this line */
    void (*inScanLine)(struct Document *doc);
    void (*inBreak)(struct Document *doc);
} Document;

static uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    Document *doc = (Document *)(uintptr_t)user1;
    (void)zero;
    (void)user2;
    if (doc->inBreak && doc->lines == 3)
        doc->inBreak(doc);
    return (uint16_t)(code == BREAK_LINE && doc->lines == doc->pauseAfter);
}

static void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    Document *doc = (Document *)(uintptr_t)user1;
    (void)line;
    (void)user2;
    doc->lines++;
    if (doc->inScanLine && doc->lines == 3)
        doc->inScanLine(doc);
}

/* VwAllocProc, VwLocalUp, the routines and VwStreamOpen; with `announce`,
 * VwStreamSection too. */
static void begin(Document *doc, int announce) {
    static const MacPaintOutputRoutines output = {onBreak, NULL, NULL, onScanLine};
    memset(doc, 0, sizeof *doc);
    doc->file = memoryFile();
    doc->pauseAfter = MACPAINT_HEIGHT;
    doc->proc = rtn.allocProc();
    rtn.localUp(&doc->file.host, &doc->local, doc->proc);
    rtn.setUser((uintptr_t)doc, 0, doc->proc);
    macpaintSetOutputRoutines(&rtn, &output, doc->proc);
    rtn.streamOpen(doc->local, FILEID_MACPAINT, NULL, &doc->info, doc->proc);
    if (announce)
        rtn.streamSection(doc->local, doc->proc);
}

static void readAll(Document *doc) {
    for (int call = 0; call < MACPAINT_HEIGHT && doc->lines < MACPAINT_HEIGHT; call++)
        rtn.streamRead(doc->local, doc->proc);
}

static void end(Document *doc) {
    HostFile *back;
    rtn.streamClose(doc->local, doc->proc);
    rtn.localDown(doc->local, &back);
    rtn.freeProc(doc->proc);
}

/* The record after line 100, and the document ended. */
static ResumeRecord recordAfter100(void) {
    Document doc;
    ResumeRecord record;
    begin(&doc, 1);
    doc.pauseAfter = 100;
    rtn.streamRead(doc.local, doc.proc);
    rtn.streamTell(doc.local, doc.proc);
    rtn.getData(&record, doc.proc);
    end(&doc);
    return record;
}

/* A fresh document that restores `record` and reads on. */
static void restoreAndRead(ResumeRecord record) {
    Document doc;
    begin(&doc, 1);
    rtn.setData(&record, doc.proc);
    rtn.streamSeek(doc.local, doc.proc);
    readAll(&doc);
    end(&doc);
}

/* ---- The cases */

static void correctUse(void) {
    restoreAndRead(recordAfter100());
}

static void readBeforeOpen(void) {
    Document doc;
    begin(&doc, 0);
    rtn.streamClose(doc.local, doc.proc);
    doc.proc = rtn.allocProc();
    rtn.localUp(&doc.file.host, &doc.local, doc.proc);
    rtn.streamRead(doc.local, doc.proc);
}

static void readAfterClose(void) {
    Document doc;
    begin(&doc, 1);
    readAll(&doc);
    rtn.streamClose(doc.local, doc.proc);
    rtn.streamRead(doc.local, doc.proc);
}

static void tellAfterClose(void) {
    Document doc;
    begin(&doc, 1);
    rtn.streamClose(doc.local, doc.proc);
    rtn.streamTell(doc.local, doc.proc);
}

static void sectionAfterClose(void) {
    Document doc;
    begin(&doc, 1);
    rtn.streamClose(doc.local, doc.proc);
    rtn.streamSection(doc.local, doc.proc);
}

static void seekBeforeOpen(void) {
    ResumeRecord record = {512, 720, 0};
    Document doc;
    begin(&doc, 0);
    rtn.streamClose(doc.local, doc.proc);
    doc.proc = rtn.allocProc();
    rtn.localUp(&doc.file.host, &doc.local, doc.proc);
    rtn.setData(&record, doc.proc);
    rtn.streamSeek(doc.local, doc.proc);
}

static void openTwice(void) {
    Document doc;
    begin(&doc, 0);
    rtn.streamOpen(doc.local, FILEID_MACPAINT, NULL, &doc.info, doc.proc);
}

static void localDownBeforeClose(void) {
    Document doc;
    HostFile *back;
    begin(&doc, 1);
    rtn.localDown(doc.local, &back);
}

static void freeProcBeforeClose(void) {
    Document doc;
    begin(&doc, 1);
    rtn.freeProc(doc.proc);
}

static void useAfterFreeProc(void) {
    Document doc;
    begin(&doc, 1);
    end(&doc);
    rtn.streamOpen(doc.local, FILEID_MACPAINT, NULL, &doc.info, doc.proc);
}

static void freeProcTwice(void) {
    Document doc;
    begin(&doc, 1);
    end(&doc);
    rtn.freeProc(doc.proc);
}

static void useAfterLocalDown(void) {
    Document doc;
    HostFile *back;
    begin(&doc, 1);
    rtn.streamClose(doc.local, doc.proc);
    rtn.localDown(doc.local, &back);
    rtn.streamOpen(doc.local, FILEID_MACPAINT, NULL, &doc.info, doc.proc);
}

static void localDownTwice(void) {
    Document doc;
    HostFile *back;
    begin(&doc, 1);
    end(&doc);
    rtn.localDown(doc.local, &back);
}

static void procNeverMade(void) {
    static ProcBlock block;
    rtn.setUser(1, 2, &block);
}

static void freeProcNeverMade(void) {
    static ProcBlock block;
    block.selfPtr = &block;
    rtn.freeProc(&block);
}

static void localNeverMade(void) {
    static LocalFile record;
    Document doc;
    begin(&doc, 0);
    rtn.streamClose(doc.local, doc.proc);
    record.hostFile = &doc.file.host;
    rtn.streamOpen(&record, FILEID_MACPAINT, NULL, &doc.info, doc.proc);
}

static void anotherBlocksRecord(void) {
    Document a, b;
    begin(&a, 1);
    begin(&b, 1);
    rtn.streamRead(a.local, b.proc);
}

/* Registered before VwLocalUp, which resets every routine. */
static void routinesBeforeLocalUp(void) {
    Document doc;
    memset(&doc, 0, sizeof doc);
    doc.file = memoryFile();
    doc.proc = rtn.allocProc();
    macpaintSetScanLineRtn(&rtn, onScanLine, doc.proc);
    rtn.localUp(&doc.file.host, &doc.local, doc.proc);
    rtn.streamOpen(doc.local, FILEID_MACPAINT, NULL, &doc.info, doc.proc);
    rtn.streamSection(doc.local, doc.proc);
}

static void seekWithoutSetData(void) {
    Document doc;
    begin(&doc, 1);
    doc.pauseAfter = 10;
    rtn.streamRead(doc.local, doc.proc);
    rtn.streamTell(doc.local, doc.proc);
    rtn.streamSeek(doc.local, doc.proc);
}

static void recordMoved(void) {
    ResumeRecord record = recordAfter100();
    record.savedPos += 4; /* one line on, with the count of the line before */
    restoreAndRead(record);
}

static void recordAbove720(void) {
    ResumeRecord record = recordAfter100();
    record.linesLeft = 800;
    restoreAndRead(record);
}

/* VwStreamOpen over a host file whose read reports `count`. */
static void openReporting(uint32_t count) {
    static MemoryFile file;
    FilterInfo info;
    ProcBlock *proc = rtn.allocProc();
    LocalFile *local;
    file = memoryFile();
    file.misreport = count;
    rtn.localUp(&file.host, &local, proc);
    rtn.streamOpen(local, FILEID_MACPAINT, NULL, &info, proc);
}

static void readReportsMore(void) {
    openReporting(5000);
}

static void readReportsNegative(void) {
    openReporting(0xFFFFFFFFu);
}

static void readAgain(Document *doc) {
    rtn.streamRead(doc->local, doc->proc);
}

static void readInsideScanLine(void) {
    Document doc;
    begin(&doc, 1);
    doc.inScanLine = readAgain;
    readAll(&doc);
}

static void restoreTheStart(Document *doc) {
    ResumeRecord record = {512, 720, 0};
    rtn.setData(&record, doc->proc);
    rtn.streamSeek(doc->local, doc->proc);
}

static void restoreInsideBreak(void) {
    Document doc;
    begin(&doc, 1);
    doc.inBreak = restoreTheStart;
    readAll(&doc);
}

static void freeOwnBlock(Document *doc) {
    rtn.freeProc(doc->proc);
}

static void freeProcInsideBreak(void) {
    Document doc;
    begin(&doc, 1);
    doc.inBreak = freeOwnBlock;
    readAll(&doc);
}

static void tellInsideFileRead(void) {
    static MemoryFile file;
    FilterInfo info;
    ProcBlock *proc = rtn.allocProc();
    LocalFile *local;
    file = memoryFile();
    file.callsTellOf = proc;
    rtn.localUp(&file.host, &local, proc);
    rtn.streamOpen(local, FILEID_MACPAINT, NULL, &info, proc);
}

static void nullProc(void) {
    Document doc;
    begin(&doc, 1);
    rtn.streamRead(doc.local, NULL);
}

static void nullResumeBuffer(void) {
    Document doc;
    begin(&doc, 1);
    rtn.getData(NULL, doc.proc);
}

static void nullLocalOut(void) {
    MemoryFile file = memoryFile();
    rtn.localUp(&file.host, NULL, rtn.allocProc());
}

static void nullFilterInfo(void) {
    Document doc;
    begin(&doc, 0);
    rtn.streamClose(doc.local, doc.proc);
    rtn.streamOpen(doc.local, FILEID_MACPAINT, NULL, NULL, doc.proc);
}

static void levelBelow30(void) {
    RtnTable table;
    memset(&table, 0, sizeof table);
    getRtns(&table, 18);
}

static void unknownInfoId(void) {
    uint8_t answer[MACPAINT_INFO_ANSWER_MAX_BYTES];
    rtn.getInfo(answer, 14);
}

typedef struct Case {
    const char *name;
    void (*run)(void);
    const char *report; /* what the one report holds; null: no report at all */
} Case;

static const Case kCases[] = {
    {"correct use, with a resume in a fresh block", correctUse, NULL},
    {"read before open", readBeforeOpen,
     "VwStreamRead: proc block * has no document open; call VwStreamOpen first"},
    {"read after close", readAfterClose,
     "VwStreamRead: proc block * has no document open: VwStreamClose closed it"},
    {"tell after close", tellAfterClose,
     "VwStreamTell: proc block * has no document open: VwStreamClose closed it"},
    {"section after close", sectionAfterClose,
     "VwStreamSection: proc block * has no document open: VwStreamClose"},
    {"seek before open", seekBeforeOpen,
     "VwStreamSeek: proc block * has no document open; call VwStreamOpen first"},
    {"open twice", openTwice, "VwStreamOpen: proc block * has a document open already"},
    {"VwLocalDown before close", localDownBeforeClose, "VwLocalDown: local file record * is still in use"},
    {"VwFreeProc before close", freeProcBeforeClose, "VwFreeProc: proc block * still has a document open"},
    {"proc block used after VwFreeProc", useAfterFreeProc,
     "VwStreamOpen: proc block * was released by VwFreeProc"},
    {"VwFreeProc twice", freeProcTwice, "VwFreeProc: proc block * is released twice"},
    {"record used after VwLocalDown", useAfterLocalDown,
     "VwStreamOpen: local file record * was released by VwLocalDown"},
    {"VwLocalDown twice", localDownTwice, "VwLocalDown: local file record * is released twice"},
    {"proc block never made", procNeverMade, "VwSetUser: proc block * was not made by VwAllocProc"},
    {"VwFreeProc of a block never made", freeProcNeverMade,
     "VwFreeProc: proc block * was not made by VwAllocProc, and is left alone"},
    {"local file record never made", localNeverMade,
     "VwStreamOpen: local file record * was not made by VwLocalUp"},
    {"another block's record", anotherBlocksRecord,
     "VwStreamRead: local file record * was made by VwLocalUp for proc block * not for"},
    {"routines registered before VwLocalUp", routinesBeforeLocalUp,
     "VwStreamSection: proc block * has no scan-line routine"},
    {"seek without VwSetData", seekWithoutSetData,
     "VwStreamSeek: no VwSetData since the last VwStreamOpen or VwStreamSeek"},
    {"a resume record whose savedPos was moved", recordMoved,
     "VwStreamSeek: the resume record's savedPos 916 is not where line 101 begins in this file (912)"},
    {"a resume record above 720 lines", recordAbove720,
     "VwStreamSeek: the resume record's linesLeft is 800, above 720"},
    {"a read that reports more than asked", readReportsMore,
     "host file read: reported 5000 bytes delivered for a request of 4096"},
    {"a read that reports a negative count", readReportsNegative,
     "host file read: reported -1 bytes delivered, below zero"},
    {"a read from inside the scan-line routine", readInsideScanLine,
     "VwStreamRead: called from inside the scan-line routine of proc block"},
    {"a restore from inside the break routine", restoreInsideBreak,
     "VwStreamSeek: note: a restore from inside the break routine of proc block"},
    {"VwFreeProc from inside the break routine", freeProcInsideBreak,
     "VwFreeProc: called from inside the break routine of proc block"},
    {"a tell from inside the host file's read", tellInsideFileRead,
     "VwStreamTell: called from inside the host file's read of proc block"},
    {"a null proc block", nullProc, "VwStreamRead: the proc block is null"},
    {"a null resume buffer", nullResumeBuffer, "VwGetData: the buffer for the resume record is null"},
    {"a null place for the record", nullLocalOut, "VwLocalUp: the place for the local file record is null"},
    {"a null filter info record", nullFilterInfo, "VwStreamOpen: the filter info record is null"},
    {"level below 30", levelBelow30, "VwGetRtns: note: level 18 is below 30"},
    {"unknown info id", unknownInfoId, "VwGetInfo: note: info id 14 is not one of 1 to 13"},
};

/* `text` matches `pattern`, in which '*' stands for any run of characters. */
static int matches(const char *text, const char *pattern) {
    if (!*pattern)
        return 1;
    if (*pattern == '*') {
        for (;; text++) {
            if (matches(text, pattern + 1))
                return 1;
            if (!*text)
                return 0;
        }
    }
    return *text == *pattern && matches(text + 1, pattern + 1);
}

#define PREFIX "macpaint-check: "

/* Runs one case with standard error in a file; 1 when it got what it must. */
static int runCase(const Case *c) {
    static char said[1 << 14];
    FILE *capture = tmpfile();
    int saved, reports = 0, found = 0;
    size_t n;
    char *line;
    if (!capture)
        return 0;
    fflush(stderr);
    saved = dup(2);
    dup2(fileno(capture), 2);
    c->run();
    fflush(stderr);
    dup2(saved, 2);
    rewind(capture);
    n = fread(said, 1, sizeof said - 1, capture);
    said[n] = 0;
    fclose(capture);
    for (line = strtok(said, "\n"); line; line = strtok(NULL, "\n")) {
        if (strncmp(line, PREFIX, strlen(PREFIX)) != 0)
            continue;
        reports++;
        if (c->report && matches(line + strlen(PREFIX), c->report))
            found = 1;
        else
            printf("    %s\n", line);
    }
    if (c->report ? reports == 1 && found : reports == 0) {
        printf("ok: %s\n", c->name);
        return 1;
    }
    printf("FAIL: %s: %d report(s), %s\n", c->name, reports,
           c->report ? (found ? "the wanted one among them" : "none of them the wanted one") : "none wanted");
    if (c->report)
        printf("    wanted: " PREFIX "%s\n", c->report);
    return 0;
}

int main(int argc, char **argv) {
    int failed = 0;
    if (argc < 2 || !(getRtns = loadModule(argv[1])) || !macpaintGetRoutines(getRtns, &rtn)) {
        fprintf(stderr, "usage: misuse_host MODULE [--abort]: the module must load\n");
        return 2;
    }
    makePicture();
    if (argc == 3 && strcmp(argv[2], "--abort") == 0) {
        freeProcTwice();
        printf("went on after the report\n");
        return 0;
    }
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; i++)
        failed += !runCase(&kCases[i]);
    printf("%d of %d cases as they must be\n", (int)(sizeof kCases / sizeof kCases[0]) - failed,
           (int)(sizeof kCases / sizeof kCases[0]));
    return failed ? 1 : 0;
}
