/* SPDX-License-Identifier: MIT */
/* One decode of a document whose bytes arrive in pieces.
 *
 * The module reads its host file in blocks of 4096 bytes and takes a short
 * block for the end of the data. So the document is driven only as far as
 * the bytes given can take it: the module opens once block 0 has arrived, and
 * goes on to a line only once every block that line could reach has arrived,
 * or once the end of the data is known. Otherwise it pauses in the break
 * routine with its position recorded, and resumes in the same proc block
 * (VwSetData, VwStreamSeek) when more bytes have come. */
#ifndef PIXBUF_ARRIVING_DOCUMENT_H
#define PIXBUF_ARRIVING_DOCUMENT_H

#include <stdint.h>

#include "module_routines.h"

/* Called once per decoded line, in order, after the module call that
 * delivered it has returned; `line` is 72 bytes, 1 bits black. */
typedef void (*DocumentLineRtn)(void *context, uint32_t lineIndex, const uint8_t *line);

typedef struct ArrivingDocument {
    HostFile host; /* first: the module passes its address back */
    const ModuleRoutines *rtn;
    const uint8_t *bytes; /* what the module is given so far; owned by the caller */
    uint64_t count;       /* bytes given */
    int ended;            /* no bytes follow: short reads are the end */
    uint64_t position;    /* where the host file stands */
    uint64_t readEnd;     /* just past the last byte the module has read */
    int overreached;      /* the module was asked past what has arrived: a loader fault */

    ProcBlock *proc;
    LocalFile *local;
    int opened;
    int headerSeen;      /* SORTN_IMAGEHEADER with 576 x 720 came */
    int paused;          /* the next line must wait for more bytes */
    int sawEnd;          /* BREAK_END came */
    ResumeRecord record; /* recorded in the last break */
    uint32_t lines;      /* lines delivered */
    uint32_t linesShown; /* lines handed to onLine */
    uint8_t raster[MACPAINT_HEIGHT][MACPAINT_LINE_BYTES];

    DocumentLineRtn onLine;
    void *context;
} ArrivingDocument;

/* Sets up a document over no bytes yet; nothing is called. */
void documentInit(ArrivingDocument *doc, const ModuleRoutines *rtn, DocumentLineRtn onLine, void *context);

/* Gives the module `count` bytes (the earlier ones included), the end of the
 * data when `ended`, and decodes as far as they take it. The bytes must stay
 * put until the next call or documentEnd. Returns 0 when the module refused
 * the file, had no memory or the loader broke its own rule; *why says which. */
int documentGive(ArrivingDocument *doc, const uint8_t *bytes, uint64_t count, int ended, const char **why);

/* Whether every line has come and the end with them. */
int documentDone(const ArrivingDocument *doc);

/* Closes the document's proc block, if open; the document may be set up again. */
void documentEnd(ArrivingDocument *doc);

#endif
