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
 * file. */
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

    GByteArray *received; /* every byte so far, as stored */
    guint foundAt;        /* received->len at the last look */
    MpfFound *found;      /* the last look's result */
    uint8_t *given;       /* a copy of what it presents: what the module reads */
    uint64_t givenBytes;
    int redecodeAtEnd; /* the presentation changed under the module */
    int sizeOnly;      /* the size function asked for no pixels */
    int failed;        /* an error was reported: nothing more is done */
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

/* The finder's look at the bytes so far (partial) or at the whole file, and
 * the module driven over what it presents. */
static gboolean lookAndDecode(LoadContext *ctx, int partial, GError **error) {
    const char *why = NULL;
    MpfFound *found = mpfFind(ctx->received->data, ctx->received->len, partial ? MPF_FIND_PARTIAL : 0);
    if (!found) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "%s", "Not enough memory to examine the file");
        return FALSE;
    }
    ctx->foundAt = ctx->received->len;
    const MpfRecord *record = mpfRecordOf(found);
    if (record->verdict == MPF_VERDICT_REFUSE) {
        /* Another format shows at once; anything else may still turn out a
         * picture once more bytes have come. */
        int final = !partial || record->otherFormat[0];
        if (final && record->otherFormat[0])
            fail(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a MacPaint picture: %s", record->otherFormat);
        else if (final)
            fail(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "%s",
                 ctx->received->len ? "Not a MacPaint picture" : "Not a MacPaint picture: the file is empty");
        mpfRelease(found);
        return !final;
    }
    mpfRelease(ctx->found);
    ctx->found = found;

    uint64_t count = 0;
    const uint8_t *bytes = mpfPresentedBytes(found, MPF_PRESENT_AS_FOUND, &count);
    if (ctx->doc.proc && !presentationHolds(ctx, bytes, count)) {
        documentEnd(&ctx->doc);
        ctx->redecodeAtEnd = 1;
    }
    if (ctx->redecodeAtEnd && partial)
        return TRUE;
    if (!preparePixbuf(ctx, error))
        return ctx->sizeOnly;
    g_free(ctx->given);
    ctx->given = g_memdup2(bytes, count ? count : 1);
    ctx->givenBytes = count;
    if (!documentGive(&ctx->doc, ctx->given, ctx->givenBytes, !partial, &why)) {
        fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "%s", why);
        return FALSE;
    }
    if (!partial)
        describeFound(ctx->pixbuf, found);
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
        fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "%s", "Not a MacPaint picture: far too large for one");
        ctx->failed = 1;
        return FALSE;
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
    g_free(ctx->given);
    g_byte_array_unref(ctx->received);
    g_clear_object(&ctx->pixbuf);
    g_free(ctx);
}

static gboolean stopLoad(gpointer context, GError **error) {
    LoadContext *ctx = context;
    gboolean ok = !ctx->failed && (ctx->sizeOnly || lookAndDecode(ctx, 0, error));
    if (ctx->failed)
        fail(error, GDK_PIXBUF_ERROR_FAILED, "%s",
             "The MacPaint picture could not be loaded (see the earlier error)");
    freeContext(ctx);
    return ok;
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
            fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "%s",
                 "Not a MacPaint picture: far too large for one");
            freeContext(ctx);
            return NULL;
        }
        g_byte_array_append(ctx->received, piece, (guint)got);
    }
    if (ferror(file)) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_IO, "Cannot read the MacPaint picture");
    } else if (lookAndDecode(ctx, 0, error)) {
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

/* Sniffing: a MacBinary header naming the type PNTG (byte 0 zero, a name of
 * 1 to 63 bytes, PNTG at 65), or a bare MacPaint header: version 0, 2 or 3,
 * and the 204 zero bytes that end its 512 (bytes 308 to 511). Both are rare
 * in other formats; a file named .mac, .pnt or .pntg is taken by its name. */
#define ANY_61   "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
#define ANY_38   "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
#define ZERO_38  "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
#define ANY_304  ANY_38 ANY_38 ANY_38 ANY_38 ANY_38 ANY_38 ANY_38 ANY_38
#define ZERO_204 ZERO_38 ZERO_38 ZERO_38 ZERO_38 ZERO_38 "zzzzzzzzzzzzzz"
#define PAD_204  ANY_38 ANY_38 ANY_38 ANY_38 ANY_38 "xxxxxxxxxxxxxx"

static GdkPixbufModulePattern signature[] = {
    {"xxxx" ANY_61 "PNTG", "znxx" ANY_61 "    ", 100},
    {"xxxx" ANY_304 PAD_204, "zzzz" ANY_304 ZERO_204, 60},
    {"xxx\002" ANY_304 PAD_204, "zzz " ANY_304 ZERO_204, 60},
    {"xxx\003" ANY_304 PAD_204, "zzz " ANY_304 ZERO_204, 60},
    {NULL, NULL, 0},
};
static gchar *mimeTypes[] = {"image/x-macpaint", NULL};
static gchar *extensions[] = {"mac", "pntg", "pnt", NULL};

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    info->name = "macpaint";
    info->signature = signature;
    info->description = "MacPaint";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "MIT";
}
