/* SPDX-License-Identifier: MIT */
/* The finder decides what the module is given (the file as stored, or from
 * another start, or re-split); the module, loaded at run time as every host
 * of ours loads it, decodes that in one pass.
 *
 * glycin starts its loaders in a sandbox that shows /usr but no /proc and
 * clears the environment, so the loader finds the module, the finder and the
 * stand-ins by the path it was started by (AT_EXECFN, which glycin gives in
 * full), through the install's relative paths (GLYCIN_*_FROM_LOADER); the
 * linker's $ORIGIN needs /proc. The finder is loaded, not linked, for the
 * same reason. MACPAINT_MODULE, the module file named in full, comes first
 * where it is set, as for the other hosts. */
#include "decode.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "macpaint_finder.h"
#include "macpaint_routines.h"

#ifndef GLYCIN_MODULE_FROM_LOADER
#define GLYCIN_MODULE_FROM_LOADER "../../../lib/libmacpaint.so.1"
#endif
#ifndef GLYCIN_FINDER_FROM_LOADER
#define GLYCIN_FINDER_FROM_LOADER "../../../lib/libmacpaint_finder.so"
#endif
#ifndef GLYCIN_STANDIN_FROM_LOADER
#define GLYCIN_STANDIN_FROM_LOADER "../../../standin/lib"
#endif

/* The finder's routines this loader calls. */
typedef struct Finder {
    MpfFound *(*find)(const void *bytes, uint64_t count, uint32_t flags);
    void (*release)(MpfFound *found);
    const MpfRecord *(*recordOf)(const MpfFound *found);
    const char *(*note)(const MpfFound *found);
    HostFile *(*openHostFile)(const MpfFound *found, uint32_t mode);
    void (*closeHostFile)(HostFile *file);
} Finder;

static MacPaintRoutines routines;
static Finder finder;
static int librariesLoaded;
static char loadError[PATH_MAX + 256];
static char loaderFolder[PATH_MAX];

/* The folder of the program, from the path it was started by. */
static int findLoaderFolder(void) {
    const char *started = (const char *)getauxval(AT_EXECFN);
    char *slash;
    if (!started || !realpath(started, loaderFolder))
        return 0;
    slash = strrchr(loaderFolder, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    return 1;
}

static void *openBesideLoader(const char *relative, char *path, size_t pathBytes) {
    snprintf(path, pathBytes, "%s/%s", loaderFolder, relative);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL); /* kept for the process */
}

static void preloadStandins(void) {
    static const char *const names[] = {"liboptlib.so", "libhostkit.so"};
    char path[PATH_MAX + 64];
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        snprintf(path, sizeof path, "%s/%s/%s", loaderFolder, GLYCIN_STANDIN_FROM_LOADER, names[i]);
        if (access(path, R_OK) == 0)
            dlopen(path, RTLD_NOW | RTLD_LOCAL); /* kept for the process, as the module is */
    }
}

/* The routine `name` into *routine, a routine pointer, through a void
 * pointer: ISO C casts no object pointer to a function. */
static int take(void *library, const char *name, void *routine) {
    void *address = dlsym(library, name);
    memcpy(routine, &address, sizeof address);
    return address != NULL;
}

static int takeFinder(void *library) {
    return take(library, "mpfFind", &finder.find) && take(library, "mpfRelease", &finder.release) &&
           take(library, "mpfRecordOf", &finder.recordOf) && take(library, "mpfNote", &finder.note) &&
           take(library, "mpfOpenHostFile", &finder.openHostFile) &&
           take(library, "mpfCloseHostFile", &finder.closeHostFile);
}

static int takeModule(void *library) {
    VwGetRtnsRtn getRtns;
    return take(library, "VwGetRtns", &getRtns) && macpaintGetRoutines(getRtns, &routines);
}

static void cannotLoad(const char *what, const char *path) {
    const char *reason = dlerror();
    snprintf(loadError, sizeof loadError, "cannot load %s %s: %s", what, path,
             reason ? reason : "unknown reason");
}

static void loadOnce(void) {
    const char *named = getenv("MACPAINT_MODULE");
    char path[PATH_MAX + 64];
    void *library;
    if (!findLoaderFolder()) {
        snprintf(loadError, sizeof loadError, "%s",
                 "the glycin loader cannot tell the folder it was started from");
        return;
    }
    if (!(library = openBesideLoader(GLYCIN_FINDER_FROM_LOADER, path, sizeof path))) {
        cannotLoad("the MacPaint finder", path);
        return;
    }
    if (!takeFinder(library)) {
        snprintf(loadError, sizeof loadError, "the MacPaint finder %s lacks a routine", path);
        return;
    }
    preloadStandins();
    if (named && *named) {
        snprintf(path, sizeof path, "%s", named);
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    } else {
        library = openBesideLoader(GLYCIN_MODULE_FROM_LOADER, path, sizeof path);
    }
    if (!library) {
        cannotLoad("the MacPaint reader module", path);
        return;
    }
    if (!takeModule(library)) {
        snprintf(loadError, sizeof loadError,
                 "the MacPaint reader module %s lacks VwGetRtns or a routine of its table", path);
        return;
    }
    librariesLoaded = 1;
}

/* What the output routines fill while the module reads one document. */
typedef struct Picture {
    uint8_t *pixels;
    uint32_t lines;
    int headerSeen; /* an image header of 576 x 720 */
    int ended;      /* BREAK_END came */
} Picture;

static Picture *pictureOf(uint64_t user1) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host's user1 carries the picture's address
    return (Picture *)(uintptr_t)user1;
}

static uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    (void)zero;
    (void)user2;
    if (code == BREAK_END)
        pictureOf(user1)->ended = 1;
    return 0; /* never pause: the whole file is here */
}

static void onSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    (void)kind;
    (void)zero1;
    (void)zero2;
    (void)user1;
    (void)user2;
}

static void onImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    ImageHeader copy;
    (void)user2;
    memcpy(&copy, header, sizeof copy); /* the module promises no alignment */
    pictureOf(user1)->headerSeen = copy.width == MACPAINT_WIDTH && copy.height == MACPAINT_HEIGHT;
}

/* 1 bits black, 0 bits white. */
static void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    Picture *picture = pictureOf(user1);
    (void)user2;
    if (picture->lines < MACPAINT_HEIGHT) {
        uint8_t *row = picture->pixels + (size_t)picture->lines * MACPAINT_WIDTH;
        for (unsigned x = 0; x < MACPAINT_WIDTH; x++)
            row[x] = (line[x >> 3] >> (7 - (x & 7))) & 1 ? 0x00 : 0xFF;
    }
    picture->lines++;
}

/* One document from VwAllocProc to VwFreeProc; null, or why it failed. */
static const char *readDocument(HostFile *file, Picture *picture) {
    static const MacPaintOutputRoutines output = {onBreak, onSectionKind, onImageHeader, onScanLine};
    const MacPaintRoutines *rtn = &routines;
    const char *why = NULL;
    LocalFile *local = NULL;
    HostFile *back;
    FilterInfo info;
    ProcBlock *proc = rtn->allocProc();
    if (!proc)
        return "the MacPaint reader module has no memory for a document";
    rtn->localUp(file, &local, proc);
    if (!local) {
        rtn->freeProc(proc);
        return "the MacPaint reader module has no memory for the file";
    }
    rtn->setUser((uintptr_t)picture, 0, proc);
    macpaintSetOutputRoutines(rtn, &output, proc); /* after VwLocalUp, which resets them */
    file->seek(file, HOST_SEEK_FROM_START, 0);     /* positions count from here */
    memset(&info, 0, sizeof info);
    if (rtn->streamOpen(local, FILEID_MACPAINT, NULL, &info, proc) != STATUS_OK) {
        why = "the MacPaint reader module refused to open the file";
    } else {
        rtn->streamSection(local, proc);
        if (!picture->headerSeen)
            why = "the MacPaint reader module announced no picture of 576 x 720";
        /* Each call delivers at least one line, so 720 calls always suffice. */
        for (int call = 0; !why && call <= MACPAINT_HEIGHT && !picture->ended; call++)
            rtn->streamRead(local, proc);
        if (!why && (!picture->ended || picture->lines != MACPAINT_HEIGHT))
            why = "the MacPaint reader module ended the picture early";
        rtn->streamClose(local, proc);
    }
    rtn->localDown(local, &back);
    rtn->freeProc(proc);
    return why;
}

static int answer(int code, char *message, size_t messageBytes, const char *format, const char *detail) {
    snprintf(message, messageBytes, format, detail);
    return code;
}

int glycinMacPaintDecode(const uint8_t *bytes, size_t count, uint8_t *pixels, char *message,
                         size_t messageBytes) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    Picture picture = {pixels, 0, 0, 0};
    pthread_once(&once, loadOnce);
    if (!librariesLoaded)
        return answer(GLYCIN_NO_MODULE, message, messageBytes, "%s", loadError);

    MpfFound *found = finder.find(bytes, count, 0);
    if (!found)
        return answer(GLYCIN_NO_MEMORY, message, messageBytes, "%s", "not enough memory to examine the file");
    const MpfRecord *record = finder.recordOf(found);
    int code = GLYCIN_DECODED;
    if (record->verdict == MPF_VERDICT_REFUSE) {
        code = record->otherFormat[0]
                   ? answer(GLYCIN_NOT_MACPAINT, message, messageBytes, "not a MacPaint picture: %s",
                            record->otherFormat)
                   : answer(GLYCIN_NOT_MACPAINT, message, messageBytes, "%s",
                            count ? "not a MacPaint picture" : "not a MacPaint picture: the file is empty");
    } else if (record->end == MPF_END_EMPTY) {
        /* A header with nothing after it would come out as a black page. */
        code = answer(GLYCIN_NOT_MACPAINT, message, messageBytes, "%s",
                      count ? "not a MacPaint picture: the file holds no picture data"
                            : "not a MacPaint picture: the file is empty");
    } else {
        HostFile *file = finder.openHostFile(found, MPF_PRESENT_AS_FOUND);
        const char *why = file ? readDocument(file, &picture) : "not enough memory to present the file";
        if (file)
            finder.closeHostFile(file);
        if (why)
            code = answer(GLYCIN_DAMAGED, message, messageBytes, "%s", why);
        else
            answer(GLYCIN_DECODED, message, messageBytes, "%s", finder.note(found));
    }
    finder.release(found);
    return code;
}

uint32_t glycinMacPaintWidth(void) {
    return MACPAINT_WIDTH;
}

uint32_t glycinMacPaintHeight(void) {
    return MACPAINT_HEIGHT;
}

size_t glycinMacPaintPixelBytes(void) {
    return (size_t)MACPAINT_WIDTH * MACPAINT_HEIGHT;
}
