/* SPDX-License-Identifier: MIT */
#include "arriving_document.h"

#include <string.h>

#define BLOCK_BYTES 4096u

/* The most one line takes from the file: 71 one-byte literals of two bytes
 * each, then a literal of 128 bytes begun at byte 71. */
#define LONGEST_LINE_BYTES ((MACPAINT_LINE_BYTES - 1) * 2 + 1 + 128)

static ArrivingDocument *documentOf(uint64_t user1) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host's user1 carries the document's address
    return (ArrivingDocument *)(uintptr_t)user1;
}

/* Whether the block holding `offset` may be read: it has arrived whole, or
 * the end of the data is known, so that a short block is the true end. */
static int blockReady(const ArrivingDocument *doc, uint64_t offset) {
    return doc->ended || doc->count >= (offset / BLOCK_BYTES + 1) * BLOCK_BYTES;
}

/* Whether the line that starts at the recorded position may be decoded. */
static int nextLineReady(const ArrivingDocument *doc) {
    return blockReady(doc, (uint64_t)doc->record.savedPos + LONGEST_LINE_BYTES - 1);
}

static int32_t readGiven(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered) {
    ArrivingDocument *doc = (ArrivingDocument *)file;
    uint64_t have = doc->position < doc->count ? doc->count - doc->position : 0;
    uint32_t got = have < count ? (uint32_t)have : count;
    if (!doc->ended && got < count)
        doc->overreached = 1;
    if (got > 0)
        memcpy(buffer, doc->bytes + doc->position, got);
    doc->position += got;
    if (doc->position > doc->readEnd)
        doc->readEnd = doc->position;
    *delivered = got;
    return 0;
}

static int32_t seekGiven(HostFile *file, uint32_t origin, uint32_t offset) {
    (void)origin; /* always HOST_SEEK_FROM_START */
    ((ArrivingDocument *)file)->position = offset;
    return 0;
}

/* The host records its place in every break; it pauses where the next line
 * could reach a block that has not arrived yet. */
static uint16_t onBreak(uint32_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    ArrivingDocument *doc = documentOf(user1);
    (void)zero;
    (void)user2;
    if (code == BREAK_END) {
        doc->sawEnd = 1;
        return 0;
    }
    if (code != BREAK_LINE || doc->lines > MACPAINT_HEIGHT)
        return 1;
    doc->rtn->streamTell(doc->local, doc->proc);
    doc->rtn->getData(&doc->record, doc->proc);
    doc->paused = doc->lines < MACPAINT_HEIGHT && !nextLineReady(doc);
    return (uint16_t)doc->paused;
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
    documentOf(user1)->headerSeen = copy.width == MACPAINT_WIDTH && copy.height == MACPAINT_HEIGHT;
}

static void onScanLine(const uint8_t *line, uint64_t user1, uint64_t user2) {
    ArrivingDocument *doc = documentOf(user1);
    (void)user2;
    if (doc->lines < MACPAINT_HEIGHT)
        memcpy(doc->raster[doc->lines], line, MACPAINT_LINE_BYTES); /* valid only now */
    doc->lines++;
}

void documentInit(ArrivingDocument *doc, const ModuleRoutines *rtn, DocumentLineRtn onLine, void *context) {
    memset(doc, 0, sizeof *doc);
    doc->host.read = readGiven;
    doc->host.seek = seekGiven;
    doc->rtn = rtn;
    doc->onLine = onLine;
    doc->context = context;
}

/* VwAllocProc to VwStreamSection, and the position of the first line. */
static int begin(ArrivingDocument *doc, const char **why) {
    const ModuleRoutines *rtn = doc->rtn;
    FilterInfo info;
    if (!(doc->proc = rtn->allocProc())) {
        *why = "the MacPaint reader module has no memory for a document";
        return 0;
    }
    rtn->localUp(&doc->host, &doc->local, doc->proc);
    if (!doc->local) {
        *why = "the MacPaint reader module has no memory for the file";
        return 0;
    }
    rtn->setUser((uintptr_t)doc, 0, doc->proc);
    rtn->setSoRtn(SORTN_BREAK, (SoRtn)onBreak, doc->proc);
    rtn->setSoRtn(SORTN_SECTIONKIND, (SoRtn)onSectionKind, doc->proc);
    rtn->setSoRtn(SORTN_IMAGEHEADER, (SoRtn)onImageHeader, doc->proc);
    rtn->setSoRtn(SORTN_SCANLINE, (SoRtn)onScanLine, doc->proc);
    doc->position = 0; /* the module counts from where the file stands */
    memset(&info, 0, sizeof info);
    if (rtn->streamOpen(doc->local, FILEID_MACPAINT, NULL, &info, doc->proc) != STATUS_OK) {
        *why = "the MacPaint reader module refused to open the file";
        return 0;
    }
    doc->opened = 1;
    rtn->streamSection(doc->local, doc->proc);
    if (!doc->headerSeen) {
        *why = "the MacPaint reader module announced no picture of 576 x 720";
        return 0;
    }
    rtn->streamTell(doc->local, doc->proc);
    rtn->getData(&doc->record, doc->proc);
    doc->paused = !nextLineReady(doc);
    return 1;
}

static void showLines(ArrivingDocument *doc) {
    uint32_t last = doc->lines < MACPAINT_HEIGHT ? doc->lines : MACPAINT_HEIGHT;
    for (; doc->linesShown < last; doc->linesShown++)
        doc->onLine(doc->context, doc->linesShown, doc->raster[doc->linesShown]);
}

int documentGive(ArrivingDocument *doc, const uint8_t *bytes, uint64_t count, int ended, const char **why) {
    const ModuleRoutines *rtn = doc->rtn;
    doc->bytes = bytes;
    doc->count = count;
    doc->ended = ended;
    if (!doc->proc) {
        if (!blockReady(doc, 0))
            return 1;
        if (!begin(doc, why))
            return 0;
    } else if (doc->paused && nextLineReady(doc)) {
        rtn->setData(&doc->record, doc->proc);
        rtn->streamSeek(doc->local, doc->proc);
        doc->paused = 0;
    }
    /* Each call delivers at least one line, so 720 calls always suffice. */
    for (int call = 0; call <= MACPAINT_HEIGHT && !doc->paused && !doc->sawEnd && !doc->overreached; call++) {
        rtn->streamRead(doc->local, doc->proc);
        showLines(doc);
    }
    if (doc->overreached) {
        *why = "internal error: the loader let the module read bytes that had not arrived";
        return 0;
    }
    if (doc->ended && !documentDone(doc)) {
        *why = "the MacPaint reader module ended the picture early";
        return 0;
    }
    return 1;
}

int documentDone(const ArrivingDocument *doc) {
    return doc->sawEnd && doc->lines == MACPAINT_HEIGHT;
}

void documentEnd(ArrivingDocument *doc) {
    const ModuleRoutines *rtn = doc->rtn;
    HostFile *back;
    if (doc->opened)
        rtn->streamClose(doc->local, doc->proc);
    if (doc->local)
        rtn->localDown(doc->local, &back);
    if (doc->proc)
        rtn->freeProc(doc->proc);
    documentInit(doc, rtn, doc->onLine, doc->context);
}
