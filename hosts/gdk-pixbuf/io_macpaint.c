/* SPDX-License-Identifier: MIT */
/* The gdk-pixbuf loader for MacPaint pictures: a host of the MacPaint reader
 * module. The finder decides what the module is given (the file as stored,
 * or from another start, or re-split); the module decodes it; the picture is
 * a 576 x 720 RGB pixbuf, 1 bits black, 0 bits white.
 *
 * Bytes come in pieces. The finder looks at what has arrived (as a partial
 * file) each time another 4096 bytes have come, and at the end; the module is
 * driven over what the finder presents, as far as it reaches. A well-formed
 * file is presented as stored, so it is decoded once. When a later look
 * presents the bytes the module has already read otherwise (a repair that
 * only more bytes revealed), that decode is dropped and the picture is
 * decoded once more at the end, from what the finder presents for the whole
 * file.
 *
 * The pixbuf is announced only once a look finds a picture that reads
 * cleanly so far, so nothing is drawn of a file that turns out no picture;
 * a look that refuses the bytes so far ends the load at once, unless they
 * begin a container, whose pictures are known only at the end. At the end a
 * container (BinHex, AppleSingle, AppleDouble, a volume...) gives its first
 * picture; an AppleDouble header "._NAME" opened as a file, the data fork in
 * NAME beside it. Errors: GDK_PIXBUF_ERROR_UNKNOWN_TYPE for whatever holds no
 * MacPaint picture (another format, no picture data at all), CORRUPT_IMAGE
 * for a picture the module cannot read to its end. */
#include <stdint.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "arriving_document.h"
#include "macpaint_finder.h"

/* More than any MacPaint file, with a resource fork, could hold. */
#define LARGEST_FILE_BYTES (64u << 20)
#define FIND_EVERY_BYTES   4096u
/* The finder reads no further than this into a file, so looking again at
 * more bytes so far would show nothing new; the last look is at the end. */
#define FINDER_READS_MOST_BYTES MPF_READS_MOST_BYTES

typedef struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer user;

    GByteArray *received;    /* every byte so far, as stored */
    guint foundAt;           /* received->len at the last look */
    MpfFound *found;         /* the last look's result */
    MpfContainer *container; /* the container whose member `found` is, or null */
    GByteArray *beside;      /* for a file "._NAME", the file NAME beside it, or null */
    gchar *besideName;
    uint8_t *given; /* a copy of what it presents: what the module reads */
    uint64_t givenBytes;
    int redecodeAtEnd; /* the presentation changed under the module */
    int sizeOnly;      /* the size function asked for no pixels */
    int failed;        /* an error was reported: nothing more is done */
    int failedCode;    /* its GdkPixbufError code */
    ArrivingDocument doc;
    GdkPixbuf *pixbuf;
} LoadContext;

static void fail(GError **error, int code, const char *format, const char *detail) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, format, detail);
}

/* A line of 1 bits black into the pixbuf's RGB row, and the viewer told. */
static void showLine(void *context, uint32_t lineIndex, const uint8_t *line) {
    LoadContext *ctx = context;
    guchar *row =
        gdk_pixbuf_get_pixels(ctx->pixbuf) + (gsize)lineIndex * gdk_pixbuf_get_rowstride(ctx->pixbuf);
    for (unsigned x = 0; x < MACPAINT_WIDTH; x++, row += 3) {
        guchar value = (line[x >> 3] >> (7 - (x & 7))) & 1 ? 0x00 : 0xFF;
        row[0] = row[1] = row[2] = value;
    }
    if (ctx->updatedFunc)
        ctx->updatedFunc(ctx->pixbuf, 0, (int)lineIndex, MACPAINT_WIDTH, 1, ctx->user);
}

/* The pixbuf, white until its lines come, announced once. False when the
 * caller wants the size alone. */
static gboolean preparePixbuf(LoadContext *ctx, GError **error) {
    int width = MACPAINT_WIDTH, height = MACPAINT_HEIGHT;
    if (ctx->pixbuf)
        return TRUE;
    if (ctx->sizeFunc) {
        ctx->sizeFunc(&width, &height, ctx->user);
        if (width <= 0 || height <= 0) {
            ctx->sizeOnly = 1;
            return FALSE;
        }
    }
    ctx->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, MACPAINT_WIDTH, MACPAINT_HEIGHT);
    if (!ctx->pixbuf) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "%s", "Not enough memory for a MacPaint picture");
        return FALSE;
    }
    gdk_pixbuf_fill(ctx->pixbuf, 0xFFFFFFFFu);
    if (ctx->preparedFunc)
        ctx->preparedFunc(ctx->pixbuf, NULL, ctx->user);
    return TRUE;
}

/* Whether the new presentation holds, where the module has read, the bytes
 * the module was given. */
static int presentationHolds(const LoadContext *ctx, const uint8_t *bytes, uint64_t count) {
    uint64_t read = ctx->doc.readEnd;
    return count >= read && (read == 0 || memcmp(ctx->given, bytes, read) == 0);
}

/* What the finder found, for the viewer: "macpaint::note" says what was done
 * (a prefix skipped, a stream re-split), "macpaint::warnings" why the
 * picture is likely wrong, one a line. Neither is set for a file that needed
 * nothing. */
static void describeFound(GdkPixbuf *pixbuf, const MpfFound *found) {
    const char *note = mpfNote(found);
    uint32_t count = mpfWarningCount(found);
    if (note[0])
        gdk_pixbuf_set_option(pixbuf, "macpaint::note", note);
    if (count) {
        GString *warnings = g_string_new(NULL);
        for (uint32_t i = 0; i < count; i++)
            g_string_append_printf(warnings, "%s%s", i ? "\n" : "", mpfWarning(found, i));
        gdk_pixbuf_set_option(pixbuf, "macpaint::warnings", warnings->str);
        g_string_free(warnings, TRUE);
    }
}

/* The first picture among a container's members, or null (with `*container`
 * set when the bytes are one). */
static MpfFound *firstMember(const LoadContext *ctx, MpfContainer **container) {
    const GByteArray *bytes = ctx->received;
    *container = mpfOpenContainer(bytes->data, bytes->len);
    if (*container && mpfContainerKindCode(*container) == MPF_CONTAINER_APPLEDOUBLE && ctx->beside) {
        mpfCloseContainer(*container);
        *container =
            mpfOpenAppleDouble(bytes->data, bytes->len, ctx->beside->data, ctx->beside->len, ctx->besideName);
    }
    if (!*container || mpfContainerKindCode(*container) == MPF_CONTAINER_NONE) {
        mpfCloseContainer(*container);
        *container = NULL;
        return NULL;
    }
    for (uint32_t i = 0; i < mpfEntryCount(*container); i++) {
        const MpfEntry *entry = mpfEntryAt(*container, i);
        MpfFound *found = mpfFind(entry->dataFork, entry->dataForkBytes, 0);
        const MpfRecord *record = found ? mpfRecordOf(found) : NULL;
        if (record && record->verdict != MPF_VERDICT_REFUSE && record->end != MPF_END_EMPTY)
            return found;
        mpfRelease(found);
    }
    return NULL;
}

/* Whether the bytes so far begin a container, which may yet hold a picture. */
static int beginsContainer(const GByteArray *bytes) {
    MpfContainer *container = mpfOpenContainer(bytes->data, bytes->len);
    int is = container && mpfContainerKindCode(container) != MPF_CONTAINER_NONE;
    mpfCloseContainer(container);
    return is;
}

/* A refusal: the load ends, and a pixbuf already announced is blanked, so
 * that no picture of a refused file is left in the viewer. */
static gboolean refuse(LoadContext *ctx, GError **error, const char *message) {
    fail(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "%s", message);
    ctx->failedCode = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    if (ctx->pixbuf) {
        gdk_pixbuf_fill(ctx->pixbuf, 0xFFFFFFFFu);
        if (ctx->updatedFunc)
            ctx->updatedFunc(ctx->pixbuf, 0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, ctx->user);
    }
    return FALSE;
}

/* The finder's look at the bytes so far (partial) or at the whole file, and
 * the module driven over what it presents. */
static gboolean lookAndDecode(LoadContext *ctx, int partial, GError **error) {
    const char *why = NULL;
    MpfContainer *container = NULL;
    MpfFound *found = partial ? NULL : firstMember(ctx, &container);
    if (!found)
        found = mpfFind(ctx->received->data, ctx->received->len, partial ? MPF_FIND_PARTIAL : 0);
    if (!found) {
        mpfCloseContainer(container);
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "%s", "Not enough memory to examine the file");
        ctx->failedCode = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        return FALSE;
    }
    ctx->foundAt = ctx->received->len;
    const MpfRecord *record = mpfRecordOf(found);
    /* Bytes so far from which no start reads cleanly, and which taken as a
     * whole file are refused, are no picture however many more come. */
    if (partial && record->verdict != MPF_VERDICT_REFUSE && record->start == MPF_START_NONE) {
        MpfFound *whole = mpfFind(ctx->received->data, ctx->received->len, 0);
        if (whole && mpfRecordOf(whole)->verdict == MPF_VERDICT_REFUSE) {
            mpfRelease(found);
            found = whole;
            record = mpfRecordOf(found);
        } else {
            mpfRelease(whole);
        }
    }
    if (record->verdict == MPF_VERDICT_REFUSE || (!partial && record->end == MPF_END_EMPTY)) {
        gchar *message;
        if (container)
            message = g_strdup_printf("Not a MacPaint picture: %s holding none", mpfContainerKind(container));
        else if (record->verdict == MPF_VERDICT_REFUSE && record->otherFormat[0])
            message = g_strdup_printf("Not a MacPaint picture: %s", record->otherFormat);
        else if (record->verdict == MPF_VERDICT_REFUSE)
            message = g_strdup("Not a MacPaint picture");
        else if (ctx->received->len == 0)
            message = g_strdup("Not a MacPaint picture: the file is empty");
        else
            message = g_strdup_printf("Not a MacPaint picture: no picture data in its %u bytes",
                                      ctx->received->len);
        mpfRelease(found);
        mpfCloseContainer(container);
        gboolean waiting = partial && beginsContainer(ctx->received); /* its members come at the end */
        if (!waiting)
            refuse(ctx, error, message);
        g_free(message);
        return waiting;
    }
    /* Only a picture that reads cleanly so far is shown as it comes; any
     * other waits for the whole file. */
    if (partial && (record->verdict != MPF_VERDICT_CONVERT || record->end == MPF_END_EMPTY)) {
        mpfRelease(found);
        return TRUE;
    }
    mpfRelease(ctx->found);
    mpfCloseContainer(ctx->container);
    ctx->found = found;
    ctx->container = container;

    uint64_t count = 0;
    const uint8_t *bytes = mpfPresentedBytes(found, MPF_PRESENT_AS_FOUND, &count);
    if (ctx->doc.proc && !presentationHolds(ctx, bytes, count)) {
        documentEnd(&ctx->doc);
        ctx->redecodeAtEnd = 1;
    }
    if (ctx->redecodeAtEnd && partial)
        return TRUE;
    if (!preparePixbuf(ctx, error)) {
        if (!ctx->sizeOnly)
            ctx->failedCode = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        return ctx->sizeOnly;
    }
    g_free(ctx->given);
    ctx->given = g_memdup2(bytes, count ? count : 1);
    ctx->givenBytes = count;
    if (!documentGive(&ctx->doc, ctx->given, ctx->givenBytes, !partial, &why)) {
        fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "%s", why);
        ctx->failedCode = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        return FALSE;
    }
    if (!partial) {
        describeFound(ctx->pixbuf, found);
        /* "macpaint::container": what the picture came out of. */
        if (container)
            gdk_pixbuf_set_option(ctx->pixbuf, "macpaint::container", mpfContainerKind(container));
    }
    return TRUE;
}

static gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError **error) {
    const char *why = NULL;
    const ModuleRoutines *rtn = moduleRoutines(&why);
    if (!rtn) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "%s", why);
        return NULL;
    }
    LoadContext *ctx = g_new0(LoadContext, 1);
    ctx->sizeFunc = sizeFunc;
    ctx->preparedFunc = preparedFunc;
    ctx->updatedFunc = updatedFunc;
    ctx->user = user;
    ctx->received = g_byte_array_new();
    documentInit(&ctx->doc, rtn, showLine, ctx);
    return ctx;
}

static gboolean loadIncrement(gpointer context, const guchar *buf, guint size, GError **error) {
    LoadContext *ctx = context;
    if (ctx->failed)
        return FALSE;
    if (ctx->sizeOnly)
        return TRUE;
    if (size > LARGEST_FILE_BYTES - ctx->received->len) {
        ctx->failed = 1;
        return refuse(ctx, error, "Not a MacPaint picture: far too large for one");
    }
    g_byte_array_append(ctx->received, buf, size);
    if (ctx->received->len - ctx->foundAt < FIND_EVERY_BYTES || ctx->foundAt > FINDER_READS_MOST_BYTES)
        return TRUE;
    ctx->failed = !lookAndDecode(ctx, 1, error);
    return !ctx->failed;
}

static void freeContext(LoadContext *ctx) {
    documentEnd(&ctx->doc);
    mpfRelease(ctx->found);
    mpfCloseContainer(ctx->container);
    if (ctx->beside)
        g_byte_array_unref(ctx->beside);
    g_free(ctx->besideName);
    g_free(ctx->given);
    g_byte_array_unref(ctx->received);
    g_clear_object(&ctx->pixbuf);
    g_free(ctx);
}

static gboolean stopLoad(gpointer context, GError **error) {
    LoadContext *ctx = context;
    gboolean ok = !ctx->failed && (ctx->sizeOnly || lookAndDecode(ctx, 0, error));
    if (ctx->failed)
        fail(error, ctx->failedCode, "%s",
             "The MacPaint picture could not be loaded (see the earlier error)");
    freeContext(ctx);
    return ok;
}

/* An AppleDouble header "._NAME" keeps the data fork in NAME beside it: the
 * open file's own path (the loader is given the stream alone) names that. */
static void readBeside(LoadContext *ctx, FILE *file) {
    gchar *link = g_strdup_printf("/proc/self/fd/%d", fileno(file));
    gchar *path = g_file_read_link(link, NULL);
    gchar *base = path ? g_path_get_basename(path) : NULL;
    if (base && g_str_has_prefix(base, "._") && base[2]) {
        gchar *folder = g_path_get_dirname(path);
        gchar *besidePath = g_build_filename(folder, base + 2, NULL);
        gchar *bytes = NULL;
        gsize count = 0;
        if (g_file_get_contents(besidePath, &bytes, &count, NULL) && count <= LARGEST_FILE_BYTES) {
            ctx->beside = g_byte_array_new_take((guint8 *)bytes, count);
            ctx->besideName = g_strdup(base + 2);
        } else {
            g_free(bytes);
        }
        g_free(besidePath);
        g_free(folder);
    }
    g_free(base);
    g_free(path);
    g_free(link);
}

/* The whole file at once, for gdk_pixbuf_new_from_file. */
static GdkPixbuf *loadFile(FILE *file, GError **error) {
    guchar piece[65536];
    size_t got;
    GdkPixbuf *pixbuf = NULL;
    LoadContext *ctx = beginLoad(NULL, NULL, NULL, NULL, error);
    if (!ctx)
        return NULL;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) {
        if (got > LARGEST_FILE_BYTES - ctx->received->len) {
            refuse(ctx, error, "Not a MacPaint picture: far too large for one");
            freeContext(ctx);
            return NULL;
        }
        g_byte_array_append(ctx->received, piece, (guint)got);
    }
    if (ferror(file)) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_IO, "Cannot read the MacPaint picture");
    } else {
        readBeside(ctx, file);
        if (lookAndDecode(ctx, 0, error))
            pixbuf = g_object_ref(ctx->pixbuf);
    }
    freeContext(ctx);
    return pixbuf;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = loadFile;
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

/* Sniffing by content, the same forms as the shared MIME magic
 * (macpaint-mime.xml, which says why each): the type PNTG in a MacBinary
 * header; a 512-byte header of version 0 (with its 204 zero bytes) after a
 * MacBinary header of a lost type or a DOS-side prefix; a header of version
 * 2, 3 or 0x3f2effba after any 128 bytes; a header at the start; and the
 * containers it opens, BinHex, AppleSingle and AppleDouble. Each
 * pattern runs from the file's first byte: 'x' any byte, ' ' the byte
 * given, 'z' a zero byte. */
#define MACBINARY_BYTES    MPF_MACBINARY_HEADER_BYTES
#define HEADER_BYTES       MPF_PICTURE_HEADER_BYTES
#define PATTERN_MOST_BYTES (MACBINARY_BYTES + HEADER_BYTES)
#define PADDING_FIRST      308 /* after the version and the 38 fill patterns */
#define TYPE_AT            65

typedef struct PatternText {
    char prefix[PATTERN_MOST_BYTES + 1];
    char mask[PATTERN_MOST_BYTES + 1];
    size_t bytes;
} PatternText;

static void patternBytes(PatternText *p, size_t at, const uint8_t *bytes, size_t count) {
    if (p->bytes < at + count) {
        memset(p->prefix + p->bytes, 'x', at + count - p->bytes);
        memset(p->mask + p->bytes, 'x', at + count - p->bytes);
        p->bytes = at + count;
    }
    for (size_t i = 0; i < count; i++) {
        /* The prefix is a C string: a zero byte is said by the mask alone. */
        p->prefix[at + i] = bytes[i] ? (char)bytes[i] : 'x';
        p->mask[at + i] = bytes[i] ? ' ' : 'z';
    }
}

static void patternHeader(PatternText *p, size_t at, uint32_t version) {
    const uint8_t big[4] = {version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF};
    static const uint8_t zeros[HEADER_BYTES - PADDING_FIRST];
    patternBytes(p, at, big, sizeof big);
    if (version == 0)
        patternBytes(p, at + PADDING_FIRST, zeros, sizeof zeros);
}

static GdkPixbufModulePattern *signature(void) {
    static const uint32_t versions[] = {0, 2, 3, 0x3F2EFFBAu};
    static const char lostTypes[][5] = {"BINA", "????", "    ", {0, 0, 0, 0, 0}}; /* four bytes each */
    enum { MOST = 1 + G_N_ELEMENTS(lostTypes) + 2 * G_N_ELEMENTS(versions) + G_N_ELEMENTS(versions) - 1 + 3 };
    static GdkPixbufModulePattern patterns[MOST + 1];
    static PatternText texts[MOST];
    size_t n = 0;
    PatternText *p = &texts[n];
    patternBytes(p, TYPE_AT, (const uint8_t *)"PNTG", 4);
    patterns[n++].relevance = 60;
    for (size_t t = 0; t < G_N_ELEMENTS(lostTypes); t++) {
        p = &texts[n];
        patternBytes(p, TYPE_AT, (const uint8_t *)lostTypes[t], 4);
        patternHeader(p, MACBINARY_BYTES, 0);
        patterns[n++].relevance = 55;
    }
    for (size_t v = 0; v < G_N_ELEMENTS(versions); v++) {
        p = &texts[n];
        patternBytes(p, 0, (const uint8_t *)"MZ", 2);
        patternHeader(p, MACBINARY_BYTES, versions[v]);
        patterns[n++].relevance = 55;
        p = &texts[n];
        patternHeader(p, 0, versions[v]);
        patterns[n++].relevance = 30;
    }
    for (size_t v = 1; v < G_N_ELEMENTS(versions); v++) {
        p = &texts[n];
        patternHeader(p, MACBINARY_BYTES, versions[v]);
        patterns[n++].relevance = 30;
    }
    /* The containers it opens a picture inside: BinHex's banner, AppleSingle
     * and AppleDouble by their magic numbers. */
    static const char binhex[] = "(This file must be converted with BinHex";
    static const uint8_t appleSingle[4] = {0x00, 0x05, 0x16, 0x00}, appleDouble[4] = {0x00, 0x05, 0x16, 0x07};
    p = &texts[n];
    patternBytes(p, 0, (const uint8_t *)binhex, sizeof binhex - 1);
    patterns[n++].relevance = 50;
    p = &texts[n];
    patternBytes(p, 0, appleSingle, sizeof appleSingle);
    patterns[n++].relevance = 50;
    p = &texts[n];
    patternBytes(p, 0, appleDouble, sizeof appleDouble);
    patterns[n++].relevance = 50;
    for (size_t i = 0; i < n; i++) {
        patterns[i].prefix = texts[i].prefix;
        patterns[i].mask = texts[i].mask;
    }
    patterns[n].prefix = NULL;
    return patterns;
}

/* And the containers it opens a picture inside: BinHex, AppleSingle and
 * AppleDouble files (macpaint-mime.xml gives the last two their type). */
static gchar *mimeTypes[] = {"image/x-macpaint", "application/mac-binhex40", "application/applefile", NULL};
static gchar *extensions[] = {"mac", "pntg", "pnt", NULL};

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    info->name = "macpaint";
    info->signature = signature();
    info->description = "MacPaint";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "MIT";
}
