/* SPDX-License-Identifier: MIT */
/* The smallest whole host of the MacPaint reader module, to copy from.
 *
 *   host_example FILE.mac PAUSE_LINE OUT.pbm [MODULE]
 *
 * Reads FILE into memory and lets the finder (macpaint_finder, linked) find
 * the picture in it: after a MacBinary header or a prefix, or packed as one
 * stream. Loads the module at run time by its file name (or by MODULE), takes
 * the routine table from VwGetRtns and drives one document through the whole
 * call order, over the host file that the finder presents. After line PAUSE_LINE (1 to 719) it pauses,
 * records the 8-byte resume record, frees that proc block, and resumes in a fresh one. The picture goes to
 * OUT.pbm as a binary PBM: the module's lines as they come.
 *
 * The module imports the host's optlib and hostkit; without a host, the
 * stand-ins serve. On Linux the module finds them beside itself (or on the
 * library path). On Windows, given MODULE as a path, the example loads it so
 * that they are found beside it too (openModule, below); by its bare name,
 * the module and both of them lie beside the program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <macpaint/macpaint_finder.h>
#include <macpaint/macpaint_routines.h>

/* The one system difference: loading a library and finding VwGetRtns in it. */
#if defined(_WIN32)
#include <windows.h>
#define MODULE_FILE "macpaint.dll"
/* A bare name is looked for as Windows always does, beside the program
 * first. A path is made whole and loaded with LOAD_WITH_ALTERED_SEARCH_PATH,
 * so that the module's own imports (optlib.dll, hostkit.dll) are looked for
 * in the module's folder first: a plain LoadLibrary looks for them beside
 * the program, and fails when they lie only beside the module. */
static void *openModule(const char *path) {
    char whole[MAX_PATH];
    DWORD length;
    if (!strchr(path, '\\') && !strchr(path, '/') && !strchr(path, ':'))
        return (void *)LoadLibraryA(path);
    length = GetFullPathNameA(path, sizeof whole, whole, NULL);
    if (length == 0 || length >= sizeof whole)
        return NULL;
    return (void *)LoadLibraryExA(whole, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}
static VwGetRtnsRtn findGetRtns(void *module) {
    /* through VwRtn, the type that converts to any routine type without a warning */
    return (VwGetRtnsRtn)(VwRtn)GetProcAddress((HMODULE)module, "VwGetRtns");
}
#else
#include <dlfcn.h>
#define MODULE_FILE "libmacpaint.so"
static void *openModule(const char *path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static VwGetRtnsRtn findGetRtns(void *module) {
    void *address = dlsym(module, "VwGetRtns");
    VwGetRtnsRtn routine;
    memcpy(&routine, &address, sizeof routine); /* ISO C casts no object pointer to a function */
    return routine;
}
#endif

/* A MacPaint file with any wrapper is far smaller. The finder weighs the
 * first 256 KiB and whether the file is far larger than a picture, so a
 * larger file's start, taken as the whole, is judged the same. */
#define MOST_FILE_BYTES (16u << 20)

/* What the output routines fill; it outlives every proc block of the document. */
typedef struct Picture {
    uint8_t raster[MACPAINT_HEIGHT][MACPAINT_LINE_BYTES];
    uint32_t lines;         /* scan lines delivered so far */
    uint32_t pauseAfter;    /* the line after which the host pauses */
    uint32_t kind;          /* of the section: SECTIONKIND_IMAGE */
    uint32_t width, height; /* from the image header */
    int paused;             /* the break routine answered non-zero */
    int ended;              /* BREAK_END came */
} Picture;

/* The file's bytes, up to MOST_FILE_BYTES, in *bytes (freed by the caller). */
static int readWhole(const char *path, uint8_t **bytes, size_t *count) {
    FILE *in = fopen(path, "rb");
    size_t room = 1 << 16;
    *count = 0;
    *bytes = in ? malloc(room) : NULL;
    while (*bytes && *count < MOST_FILE_BYTES) {
        uint8_t *grown;
        *count += fread(*bytes + *count, 1, room - *count, in);
        if (*count < room || room == MOST_FILE_BYTES)
            break;
        room = room * 2 < MOST_FILE_BYTES ? room * 2 : MOST_FILE_BYTES;
        if (!(grown = realloc(*bytes, room)))
            free(*bytes);
        *bytes = grown;
    }
    if (in && ferror(in)) {
        free(*bytes);
        *bytes = NULL;
    }
    if (in)
        fclose(in);
    return *bytes != NULL;
}

/* user1 carries the picture's address; user2 is not used here. */
static uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    Picture *picture = (Picture *)(uintptr_t)user1;
    (void)zero;
    (void)user2;
    if (code == BREAK_END)
        picture->ended = 1;
    else if (code == BREAK_LINE && picture->lines == picture->pauseAfter)
        picture->paused = 1;
    return (uint16_t)picture->paused; /* non-zero ends the VwStreamRead call */
}

static void onSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2) {
    (void)zero1;
    (void)zero2;
    (void)user2;
    ((Picture *)(uintptr_t)user1)->kind = kind;
}

static void onImageHeader(const ImageHeader *header, uint64_t user1, uint64_t user2) {
    Picture *picture = (Picture *)(uintptr_t)user1;
    (void)user2;
    picture->width = header->width;
    picture->height = header->height;
}

static void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    Picture *picture = (Picture *)(uintptr_t)user1;
    (void)user2;
    if (picture->lines < MACPAINT_HEIGHT)
        memcpy(picture->raster[picture->lines], line, MACPAINT_LINE_BYTES); /* valid only now */
    picture->lines++;
}

/* VwAllocProc to VwStreamSection, with the file at its start. Null when the
 * module has no memory or refuses the file. */
static ProcBlock *beginDocument(const MacPaintRoutines *rtn, HostFile *file, Picture *picture,
                                LocalFile **local) {
    static const MacPaintOutputRoutines output = {onBreak, onSectionKind, onImageHeader, onScanLine};
    FilterInfo info;
    HostFile *back;
    ProcBlock *proc = rtn->allocProc();
    if (!proc)
        return NULL;
    rtn->localUp(file, local, proc);
    if (!*local) {
        rtn->freeProc(proc);
        return NULL;
    }
    rtn->setUser((uintptr_t)picture, 0, proc);
    macpaintSetOutputRoutines(rtn, &output, proc); /* after VwLocalUp, which resets them */
    file->seek(file, HOST_SEEK_FROM_START, 0);     /* positions count from here */
    if (rtn->streamOpen(*local, FILEID_MACPAINT, NULL, &info, proc) != STATUS_OK) {
        rtn->localDown(*local, &back);
        rtn->freeProc(proc);
        return NULL;
    }
    rtn->streamSection(*local, proc);
    return proc;
}

static void endDocument(const MacPaintRoutines *rtn, LocalFile *local, ProcBlock *proc) {
    HostFile *back;
    rtn->streamClose(local, proc);
    rtn->localDown(local, &back);
    rtn->freeProc(proc);
}

/* VwStreamRead until the pause, BREAK_END, or a call that delivers no line.
 * The last rule ends the read of a record with no lines left (one recorded
 * after the end), which brings no BREAK_END: the module then delivers
 * nothing and returns. Every other call delivers a line at least. */
static void readOn(const MacPaintRoutines *rtn, LocalFile *local, ProcBlock *proc, Picture *picture) {
    uint32_t before;
    picture->paused = 0;
    do {
        before = picture->lines;
        rtn->streamRead(local, proc);
    } while (!picture->paused && !picture->ended && picture->lines != before);
}

int main(int argc, char **argv) {
    static Picture picture;
    uint8_t *bytes;
    size_t count;
    MpfFound *found;
    HostFile *file;
    MacPaintRoutines rtn;
    LocalFile *local;
    ProcBlock *proc;
    ResumeRecord record;
    void *module;
    VwGetRtnsRtn getRtns;
    FILE *out;

    if (argc < 4 || argc > 5 || atoi(argv[2]) < 1 || atoi(argv[2]) >= MACPAINT_HEIGHT) {
        fprintf(stderr, "usage: host_example FILE.mac PAUSE_LINE(1-719) OUT.pbm [MODULE]\n");
        return 2;
    }
    picture.pauseAfter = (uint32_t)atoi(argv[2]);
    if (!readWhole(argv[1], &bytes, &count)) {
        perror(argv[1]);
        return 1;
    }
    found = mpfFind(bytes, count, 0);
    free(bytes); /* the finder keeps what it presents */
    if (!found) {
        fprintf(stderr, "host_example: out of memory\n");
        return 1;
    }
    if (mpfRecordOf(found)->verdict == MPF_VERDICT_REFUSE) {
        fprintf(stderr, "host_example: %s: not a MacPaint picture: %s\n", argv[1],
                *mpfRecordOf(found)->otherFormat ? mpfRecordOf(found)->otherFormat : mpfWarning(found, 0));
        return 1;
    }
    if (*mpfNote(found))
        printf("%s: %s\n", argv[1], mpfNote(found)); /* what the finder did, if anything */
    for (uint32_t i = 0; i < mpfWarningCount(found); i++)
        fprintf(stderr, "host_example: %s: warning: %s\n", argv[1], mpfWarning(found, i));
    file = mpfOpenHostFile(found, MPF_PRESENT_AS_FOUND);
    module = openModule(argc == 5 ? argv[4] : MODULE_FILE);
    getRtns = module ? findGetRtns(module) : NULL;
    if (!macpaintGetRoutines(getRtns, &rtn)) { /* the whole typed table, in one call */
        fprintf(stderr, "host_example: cannot load the module %s\n", argc == 5 ? argv[4] : MODULE_FILE);
        return 1;
    }

    /* Up to the pause; then the record, and this proc block is freed. */
    if (!file || !(proc = beginDocument(&rtn, file, &picture, &local))) {
        fprintf(stderr, "host_example: %s: the module has no memory or refuses the file\n", argv[1]);
        return 1;
    }
    readOn(&rtn, local, proc, &picture);
    rtn.streamTell(local, proc);
    rtn.getData(&record, proc);
    printf("paused after line %u: savedPos %u, linesLeft %u\n", (unsigned)picture.lines,
           (unsigned)record.savedPos, (unsigned)record.linesLeft);
    endDocument(&rtn, local, proc);

    /* The rest in a fresh proc block, from the record. */
    if (!(proc = beginDocument(&rtn, file, &picture, &local))) {
        fprintf(stderr, "host_example: %s: the module has no memory or refuses the file\n", argv[1]);
        return 1;
    }
    rtn.setData(&record, proc);
    rtn.streamSeek(local, proc);
    readOn(&rtn, local, proc, &picture);
    endDocument(&rtn, local, proc);
    mpfCloseHostFile(file);
    mpfRelease(found);

    if (!picture.ended || picture.lines != MACPAINT_HEIGHT || picture.kind != SECTIONKIND_IMAGE ||
        picture.width != MACPAINT_WIDTH || picture.height != MACPAINT_HEIGHT) {
        fprintf(stderr, "host_example: the module delivered %u lines of %u x %u\n", (unsigned)picture.lines,
                (unsigned)picture.width, (unsigned)picture.height);
        return 1;
    }
    if (!(out = fopen(argv[3], "wb")) || fprintf(out, "P4\n%d %d\n", MACPAINT_WIDTH, MACPAINT_HEIGHT) < 0 ||
        fwrite(picture.raster, sizeof picture.raster, 1, out) != 1 || fclose(out) != 0) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
