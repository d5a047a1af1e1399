/* SPDX-License-Identifier: MIT */
/* The loader as a GTK program uses it: through gdk-pixbuf, with the loader
 * found in the loaders.cache that GDK_PIXBUF_MODULE_FILE names and the module
 * replaced by the counting stand-in (MACPAINT_MODULE), so that the module's
 * calls are counted.
 *
 *   pixbuf_loader_test pieces FIXTURE_DIR     whole files and pieces of every size
 *   pixbuf_loader_test odd FILE.mac FILE.pbm OPTION   one file against its raster; OPTION
 *                                             (macpaint::note or ::warnings) must be set
 *   pixbuf_loader_test redecode FILE.mac FILE.pbm   with the finder whose repair shows late
 *   pixbuf_loader_test refused FILE...        the loader refuses each with a GError
 *   pixbuf_loader_test refused-early FILE...  and in pieces before the last
 *   pixbuf_loader_test missing                MACPAINT_MODULE names no file
 *   pixbuf_loader_test thumbnail THUMBNAILER FILE.mac OUT.png
 *   pixbuf_loader_test containers FILE.pbm FILE...  each container gives FILE.pbm's picture,
 *                                             from the file (and in pieces unless "._NAME")
 *   pixbuf_loader_test sniff DIR FILE.pbm     by content alone: DIR/pictures/ (each FILE.pbm's
 *                                             picture) and DIR/others/ (other formats)
 *
 * Every check that fails prints have and want; the exit status is the count
 * of failures. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* For the loader's signature patterns, which a build of gdk-pixbuf without
 * GIO's content types picks the loader by. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#define WIDTH      576
#define HEIGHT     720
#define LINE_BYTES 72

static int failures;

#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            failures++;                                                                                      \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__);                                             \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
        }                                                                                                    \
    } while (0)

/* The counting stand-in, already loaded by the loader. */
enum { COUNT_OPEN, COUNT_SECTION, COUNT_READ, COUNT_SEEK };
static unsigned long (*moduleCount)(int kind);
static void (*moduleCountReset)(void);

static void findCounters(void) {
    const char *path = g_getenv("MACPAINT_MODULE");
    void *shim = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    void *count = shim ? dlsym(shim, "countingModuleCount") : NULL;
    void *reset = shim ? dlsym(shim, "countingModuleReset") : NULL;
    if (!count || !reset) {
        fprintf(stderr, "MACPAINT_MODULE must name the counting module: %s\n", path ? path : "(unset)");
        exit(2);
    }
    memcpy(&moduleCount, &count, sizeof count);
    memcpy(&moduleCountReset, &reset, sizeof reset);
}

static guint8 *readAll(const char *path, gsize *bytes) {
    gchar *contents = NULL;
    GError *error = NULL;
    if (!g_file_get_contents(path, &contents, bytes, &error)) {
        fprintf(stderr, "%s\n", error->message);
        exit(2);
    }
    return (guint8 *)contents;
}

/* A binary PBM of 576 x 720: its raster, 1 bits black. */
static guint8 *readPbm(const char *path) {
    gsize bytes;
    guint8 *file = readAll(path, &bytes);
    int width = 0, height = 0, skip = 0;
    if (sscanf((const char *)file, "P4 %d %d%n", &width, &height, &skip) != 2 || width != WIDTH ||
        height != HEIGHT || bytes < (gsize)skip + 1 + HEIGHT * LINE_BYTES) {
        fprintf(stderr, "%s: not a 576 x 720 binary PBM\n", path);
        exit(2);
    }
    guint8 *raster = g_memdup2(file + skip + 1, HEIGHT * LINE_BYTES);
    g_free(file);
    return raster;
}

/* The first pixel that is not the raster's (black for 1, white for 0), or -1. */
static long firstWrongPixel(GdkPixbuf *pixbuf, const guint8 *raster) {
    if (gdk_pixbuf_get_width(pixbuf) != WIDTH || gdk_pixbuf_get_height(pixbuf) != HEIGHT ||
        gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf))
        return 0;
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            int black = (raster[y * LINE_BYTES + x / 8] >> (7 - x % 8)) & 1;
            const guint8 *p = pixels + (gsize)y * stride + 3 * x;
            guint8 want = black ? 0 : 255;
            if (p[0] != want || p[1] != want || p[2] != want)
                return (long)y * WIDTH + x;
        }
    return -1;
}

/* What the loader's signals showed; "early" lines came before close. */
typedef struct Seen {
    int prepared;
    int updates[HEIGHT];  /* area-updated calls covering each line */
    int linesBeforeClose; /* lines updated before gdk_pixbuf_loader_close */
    int closing;
    gsize refusedAfter; /* bytes written when a write failed; 0 when none did */
    int pixbufLeft;     /* after a failure, the loader still offers a pixbuf */
} Seen;

static void onPrepared(GdkPixbufLoader *loader, gpointer data) {
    (void)loader;
    ((Seen *)data)->prepared++;
}

static void onUpdated(GdkPixbufLoader *loader, int x, int y, int width, int height, gpointer data) {
    Seen *seen = data;
    (void)loader;
    if (x != 0 || width != WIDTH || height != 1 || y < 0 || y >= HEIGHT) {
        failures++;
        fprintf(stderr, "FAIL: area-updated (%d, %d, %d x %d), want one whole line\n", x, y, width, height);
        return;
    }
    if (!seen->updates[y] && !seen->closing)
        seen->linesBeforeClose++;
    seen->updates[y]++;
}

/* The file fed to a GdkPixbufLoader in pieces of `piece` bytes, or of random
 * sizes from 1 to 9000 when `piece` is 0. Returns the pixbuf, or null with
 * the error. */
static GdkPixbuf *feedInPieces(const guint8 *bytes, gsize count, gsize piece, Seen *seen, GError **error) {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("macpaint", error);
    GRand *random = g_rand_new_with_seed(19);
    GdkPixbuf *pixbuf = NULL;
    gboolean ok = TRUE;
    if (!loader)
        return NULL;
    memset(seen, 0, sizeof *seen);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onPrepared), seen);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onUpdated), seen);
    for (gsize at = 0; at < count && ok;) {
        gsize size = piece ? piece : (gsize)g_rand_int_range(random, 1, 9001);
        if (size > count - at)
            size = count - at;
        ok = gdk_pixbuf_loader_write(loader, bytes + at, size, error);
        at += size;
        if (!ok)
            seen->refusedAfter = at;
    }
    seen->closing = 1;
    if (ok && gdk_pixbuf_loader_close(loader, error))
        pixbuf = g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader));
    else if (ok == FALSE)
        gdk_pixbuf_loader_close(loader, NULL);
    if (!pixbuf)
        seen->pixbufLeft = gdk_pixbuf_loader_get_pixbuf(loader) != NULL;
    g_rand_free(random);
    g_object_unref(loader);
    return pixbuf;
}

static int linesNeverUpdated(const Seen *seen) {
    int missing = 0;
    for (int y = 0; y < HEIGHT; y++)
        missing += seen->updates[y] == 0;
    return missing;
}

/* 0 is random sizes; WHOLE is the file in one piece. */
#define WHOLE ((gsize)1 << 30)
static const gsize pieceSizes[] = {1, 7, 72, 4096, 0, WHOLE};

static const char *pieceLabel(gsize piece) {
    static char label[24];
    if (piece == WHOLE || piece == 0)
        return piece ? "whole" : "random";
    snprintf(label, sizeof label, "%zu", piece);
    return label;
}

/* Every fixture whole and in pieces: every pixel, every line updated, one
 * decode. Prints the table of piece sizes. */
static int compareNames(gconstpointer a, gconstpointer b) {
    return g_strcmp0(*(const char *const *)a, *(const char *const *)b);
}

/* The pictures of a folder: each NAME.mac beside its NAME.pbm, in name order. */
static GPtrArray *picturesIn(const char *folder) {
    GPtrArray *names = g_ptr_array_new_with_free_func(g_free);
    GDir *dir = g_dir_open(folder, 0, NULL);
    const char *entry;
    while (dir && (entry = g_dir_read_name(dir))) {
        if (!g_str_has_suffix(entry, ".mac"))
            continue;
        gchar *name = g_strndup(entry, strlen(entry) - 4);
        gchar *pbm = g_strdup_printf("%s/%s.pbm", folder, name);
        if (g_file_test(pbm, G_FILE_TEST_IS_REGULAR))
            g_ptr_array_add(names, name);
        else
            g_free(name);
        g_free(pbm);
    }
    if (dir)
        g_dir_close(dir);
    g_ptr_array_sort(names, compareNames);
    return names;
}

static void testFixtures(const char *folder) {
    GPtrArray *names = picturesIn(folder);
    CHECK(names->len > 0, "no NAME.mac beside a NAME.pbm in %s", folder);
    printf("%-8s %-7s %6s %6s %8s %6s %8s %7s\n", "file", "pieces", "lines", "early", "decodes", "reads",
           "resumes", "pixels");
    for (guint n = 0; n < names->len; n++) {
        const char *name = g_ptr_array_index(names, n);
        gchar *mac = g_strdup_printf("%s/%s.mac", folder, name);
        gchar *pbm = g_strdup_printf("%s/%s.pbm", folder, name);
        guint8 *raster = readPbm(pbm);
        gsize count;
        guint8 *bytes = readAll(mac, &count);
        GError *error = NULL;

        moduleCountReset();
        GdkPixbuf *whole = gdk_pixbuf_new_from_file(mac, &error);
        CHECK(whole, "%s: gdk_pixbuf_new_from_file: %s", mac, error ? error->message : "?");
        if (whole) {
            long wrong = firstWrongPixel(whole, raster);
            CHECK(wrong < 0, "%s: from the file, pixel %ld differs", mac, wrong);
            CHECK(!gdk_pixbuf_get_option(whole, "macpaint::note") &&
                      !gdk_pixbuf_get_option(whole, "macpaint::warnings"),
                  "%s: a note or warnings for a file that needed nothing", mac);
            g_object_unref(whole);
        }
        CHECK(moduleCount(COUNT_OPEN) == 1, "%s: from the file, %lu decodes, want 1", mac,
              moduleCount(COUNT_OPEN));
        int width = 0, height = 0;
        GdkPixbufFormat *format = gdk_pixbuf_get_file_info(mac, &width, &height);
        gchar *formatName = format ? gdk_pixbuf_format_get_name(format) : NULL;
        CHECK(formatName && strcmp(formatName, "macpaint") == 0 && width == WIDTH && height == HEIGHT,
              "%s: file info %s, %d x %d", mac, formatName ? formatName : "none", width, height);
        g_free(formatName);

        /* At a smaller size, gdk-pixbuf scales the loader's picture itself. */
        GdkPixbuf *half = gdk_pixbuf_new_from_file_at_scale(mac, 288, 400, TRUE, NULL);
        GdkPixbuf *full = gdk_pixbuf_new_from_file(mac, NULL);
        GdkPixbuf *scaled = full ? gdk_pixbuf_scale_simple(full, 288, 360, GDK_INTERP_BILINEAR) : NULL;
        CHECK(half && scaled && gdk_pixbuf_get_width(half) == 288 && gdk_pixbuf_get_height(half) == 360 &&
                  memcmp(gdk_pixbuf_read_pixels(half), gdk_pixbuf_read_pixels(scaled),
                         gdk_pixbuf_get_byte_length(half)) == 0,
              "%s: at 288 x 360, not the picture scaled", mac);
        g_clear_object(&half);
        g_clear_object(&full);
        g_clear_object(&scaled);
        g_clear_error(&error);

        for (size_t p = 0; p < G_N_ELEMENTS(pieceSizes); p++) {
            Seen seen;
            moduleCountReset();
            GdkPixbuf *pixbuf = feedInPieces(bytes, count, pieceSizes[p], &seen, &error);
            long wrong = pixbuf ? firstWrongPixel(pixbuf, raster) : 0;
            unsigned long decodes = moduleCount(COUNT_OPEN);
            int missing = linesNeverUpdated(&seen);
            const char *label = pieceLabel(pieceSizes[p]);
            printf("%-8s %-7s %6d %6d %8lu %6lu %8lu %7s\n", name, label, HEIGHT - missing,
                   seen.linesBeforeClose, decodes, moduleCount(COUNT_READ), moduleCount(COUNT_SEEK),
                   pixbuf && wrong < 0 ? "equal" : "DIFFER");
            CHECK(pixbuf, "%s in pieces of %s: %s", mac, label, error ? error->message : "?");
            CHECK(wrong < 0, "%s in pieces of %s: pixel %ld differs", mac, label, wrong);
            CHECK(missing == 0, "%s in pieces of %s: %d lines never updated", mac, label, missing);
            CHECK(seen.prepared == 1, "%s in pieces of %s: area-prepared %d times", mac, label,
                  seen.prepared);
            CHECK(decodes == 1, "%s in pieces of %s: %lu decodes, want 1", mac, label, decodes);
            /* The module goes on as blocks arrive, not only at the end. */
            if (count > 3 * 4096 && pieceSizes[p] != 0)
                CHECK(seen.linesBeforeClose > 0, "%s in pieces of %s: no line shown before the end", mac,
                      label);
            g_clear_error(&error);
            g_clear_object(&pixbuf);
        }
        g_free(bytes);
        g_free(raster);
        g_free(mac);
        g_free(pbm);
    }
    g_ptr_array_unref(names);
}

/* An odd file (a prefix, MacBinary, one stream, cut off) whole and in pieces
 * against the raster another host made of it; a repair the finder sees only
 * later costs one more decode at most. */
static void testOdd(const char *mac, const char *pbm, const char *option) {
    guint8 *raster = readPbm(pbm);
    gsize count;
    guint8 *bytes = readAll(mac, &count);
    GError *error = NULL;
    /* gdk-pixbuf picks a loader by the content type that GIO guesses from
     * the bytes: every odd form is told by its content. */
    gboolean uncertain = FALSE;
    gchar *type = g_content_type_guess(NULL, bytes, count, &uncertain);
    CHECK(g_content_type_equals(type, "image/x-macpaint") && !uncertain, "%s: content type %s", mac, type);
    GdkPixbuf *whole = gdk_pixbuf_new_from_file(mac, &error);
    CHECK(whole, "%s: gdk_pixbuf_new_from_file: %s", mac, error ? error->message : "?");
    if (whole) {
        long wrong = firstWrongPixel(whole, raster);
        CHECK(wrong < 0, "%s: from the file, pixel %ld differs", mac, wrong);
        g_object_unref(whole);
    }
    g_free(type);
    g_clear_error(&error);
    for (size_t p = 0; p < G_N_ELEMENTS(pieceSizes); p++) {
        Seen seen;
        moduleCountReset();
        GdkPixbuf *pixbuf = feedInPieces(bytes, count, pieceSizes[p], &seen, &error);
        long wrong = pixbuf ? firstWrongPixel(pixbuf, raster) : 0;
        unsigned long decodes = moduleCount(COUNT_OPEN);
        printf("%s in pieces of %s: %d lines, %lu decodes, %s\n", mac, pieceLabel(pieceSizes[p]),
               HEIGHT - linesNeverUpdated(&seen), decodes, pixbuf && wrong < 0 ? "equal" : "DIFFER");
        CHECK(pixbuf, "%s in pieces of %s: %s", mac, pieceLabel(pieceSizes[p]), error ? error->message : "?");
        CHECK(wrong < 0, "%s in pieces of %s: pixel %ld differs", mac, pieceLabel(pieceSizes[p]), wrong);
        CHECK(linesNeverUpdated(&seen) == 0, "%s in pieces of %s: lines never updated", mac,
              pieceLabel(pieceSizes[p]));
        CHECK(decodes == 1 || decodes == 2, "%s in pieces of %s: %lu decodes", mac, pieceLabel(pieceSizes[p]),
              decodes);
        const gchar *said = pixbuf ? gdk_pixbuf_get_option(pixbuf, option) : NULL;
        CHECK(said && *said, "%s in pieces of %s: no %s", mac, pieceLabel(pieceSizes[p]), option);
        if (p == 0 && said)
            printf("%s: %s: %s\n", mac, option, said);
        g_clear_error(&error);
        g_clear_object(&pixbuf);
    }
    g_free(bytes);
    g_free(raster);
}

/* Under the late-repair finder (preloaded): the module, fed what the bytes so
 * far present, is given other bytes at the end, so the picture is decoded
 * once more from those, and only once. */
static void testRedecode(const char *mac, const char *pbm) {
    guint8 *raster = readPbm(pbm);
    gsize count;
    guint8 *bytes = readAll(mac, &count);
    GError *error = NULL;
    for (size_t p = 0; p < G_N_ELEMENTS(pieceSizes); p++) {
        Seen seen;
        moduleCountReset();
        GdkPixbuf *pixbuf = feedInPieces(bytes, count, pieceSizes[p], &seen, &error);
        long wrong = pixbuf ? firstWrongPixel(pixbuf, raster) : 0;
        unsigned long decodes = moduleCount(COUNT_OPEN);
        printf("%s repaired late, in pieces of %s: %lu decodes, %d lines before the end, %s\n", mac,
               pieceLabel(pieceSizes[p]), decodes, seen.linesBeforeClose,
               pixbuf && wrong < 0 ? "equal" : "DIFFER");
        CHECK(pixbuf, "%s in pieces of %s: %s", mac, pieceLabel(pieceSizes[p]), error ? error->message : "?");
        CHECK(wrong < 0, "%s in pieces of %s: pixel %ld differs", mac, pieceLabel(pieceSizes[p]), wrong);
        CHECK(decodes == 2, "%s in pieces of %s: %lu decodes, want 2", mac, pieceLabel(pieceSizes[p]),
              decodes);
        CHECK(seen.prepared == 1, "%s in pieces of %s: area-prepared %d times", mac,
              pieceLabel(pieceSizes[p]), seen.prepared);
        CHECK(linesNeverUpdated(&seen) == 0, "%s in pieces of %s: lines never updated", mac,
              pieceLabel(pieceSizes[p]));
        g_clear_error(&error);
        g_clear_object(&pixbuf);
    }
    g_free(bytes);
    g_free(raster);
}

/* A file that holds no picture: a GError GDK_PIXBUF_ERROR_UNKNOWN_TYPE from
 * the file and in pieces of every size, with nothing announced, drawn or
 * left in the loader. With `early`, a refusal while the bytes still arrive:
 * before the last piece of a file several pieces long. */
static void testRefused(const char *path, int early) {
    gsize count;
    guint8 *bytes = readAll(path, &count);
    GError *error = NULL;
    /* From the file: an error, of this loader's kind when gdk-pixbuf gives
     * it this loader (an empty file it refuses itself; another format goes
     * to that format's loader). */
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, NULL, NULL);
    gchar *formatName = format ? gdk_pixbuf_format_get_name(format) : g_strdup("none");
    GdkPixbuf *whole = gdk_pixbuf_new_from_file(path, &error);
    CHECK(!whole && error, "%s from the file: a pixbuf, want an error", path);
    if (strcmp(formatName, "macpaint") == 0)
        CHECK(error && g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE),
              "%s from the file: %s, want GDK_PIXBUF_ERROR_UNKNOWN_TYPE", path,
              error ? error->message : "no error");
    g_free(formatName);
    if (error)
        printf("%s: %s\n", path, error->message);
    g_clear_object(&whole);
    g_clear_error(&error);
    for (size_t p = 0; p < G_N_ELEMENTS(pieceSizes); p++) {
        Seen seen;
        GdkPixbuf *pixbuf = feedInPieces(bytes, count, pieceSizes[p], &seen, &error);
        const char *label = pieceLabel(pieceSizes[p]);
        CHECK(!pixbuf, "%s in pieces of %s: a pixbuf, want none", path, label);
        CHECK(error && g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE) &&
                  strstr(error->message, "Not a MacPaint picture"),
              "%s in pieces of %s: error %s, want \"Not a MacPaint picture\"", path, label,
              error ? error->message : "none");
        CHECK(seen.prepared == 0 && HEIGHT - linesNeverUpdated(&seen) == 0,
              "%s in pieces of %s: announced %d times, %d lines drawn", path, label, seen.prepared,
              HEIGHT - linesNeverUpdated(&seen));
        CHECK(!seen.pixbufLeft, "%s in pieces of %s: the loader keeps a pixbuf", path, label);
        if (early && pieceSizes[p] != WHOLE && pieceSizes[p] * 4 <= count)
            CHECK(seen.refusedAfter && seen.refusedAfter < count, "%s in pieces of %s: refused %s", path,
                  label, seen.refusedAfter ? "with its last piece" : "only at close");
        if (early && pieceSizes[p] == 4096)
            printf("%s in pieces of 4096: refused after %zu of %zu bytes\n", path, seen.refusedAfter, count);
        g_clear_error(&error);
        g_clear_object(&pixbuf);
    }
    g_free(bytes);
}

static void testMissingModule(void) {
    GError *error = NULL;
    const char *named = g_getenv("MACPAINT_MODULE");
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("macpaint", &error);
    static const guint8 zeros[8192];
    gboolean ok = loader && gdk_pixbuf_loader_write(loader, zeros, sizeof zeros, &error);
    CHECK(!ok, "a loader without its module accepted bytes");
    CHECK(error && strstr(error->message, named) && strstr(error->message, "cannot load"),
          "error %s, want one naming %s", error ? error->message : "none", named);
    if (error)
        printf("%s\n", error->message);
    g_clear_error(&error);
    if (loader) {
        gdk_pixbuf_loader_close(loader, NULL);
        g_object_unref(loader);
    }
}

/* gdk-pixbuf-thumbnailer's PNG against the picture scaled as it scales:
 * fitted into the size, aspect kept, bilinear. */
static void testThumbnail(const char *thumbnailer, const char *mac, const char *png) {
    const int size = 128;
    gchar *sizeArg = g_strdup_printf("%d", size);
    gchar *argv[] = {(gchar *)thumbnailer, "-s", sizeArg, (gchar *)mac, (gchar *)png, NULL};
    gint status = 0;
    gchar *errors = NULL;
    GError *error = NULL;
    remove(png);
    gboolean ran =
        g_spawn_sync(NULL, argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, &errors, &status, &error);
    CHECK(ran && g_spawn_check_wait_status(status, NULL), "%s failed: %s", thumbnailer,
          error ? error->message : errors);
    GdkPixbuf *thumb = gdk_pixbuf_new_from_file(png, NULL);
    GdkPixbuf *picture = gdk_pixbuf_new_from_file(mac, NULL);
    CHECK(thumb && picture, "no thumbnail %s, or no picture", png);
    if (thumb && picture) {
        int width = (int)(0.5 + (double)WIDTH * size / HEIGHT), height = size;
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(picture, width, height, GDK_INTERP_BILINEAR);
        int same = gdk_pixbuf_get_width(thumb) == width && gdk_pixbuf_get_height(thumb) == height &&
                   gdk_pixbuf_get_n_channels(thumb) == 3;
        long differing = 0;
        for (int y = 0; same && y < height; y++)
            differing += memcmp(gdk_pixbuf_read_pixels(thumb) + (gsize)y * gdk_pixbuf_get_rowstride(thumb),
                                gdk_pixbuf_read_pixels(scaled) + (gsize)y * gdk_pixbuf_get_rowstride(scaled),
                                (gsize)width * 3) != 0;
        printf("thumbnail %s: %d x %d, %ld rows differ from the picture scaled to %d x %d\n", png,
               gdk_pixbuf_get_width(thumb), gdk_pixbuf_get_height(thumb), differing, width, height);
        CHECK(same && differing == 0, "the thumbnail is not the picture scaled to %d x %d", width, height);
        g_object_unref(scaled);
    }
    g_clear_object(&thumb);
    g_clear_object(&picture);
    g_clear_error(&error);
    g_free(errors);
    g_free(sizeArg);
}

/* The best relevance among the loader's patterns that the bytes match, as
 * gdk-pixbuf matches them: 'x' any byte, ' ' the byte itself, '!' any other,
 * 'z' zero, 'n' not zero; 0 when none matches. */
static int patternRelevance(const guint8 *bytes, gsize count) {
    GSList *formats = gdk_pixbuf_get_formats();
    int best = 0;
    for (GSList *f = formats; f; f = f->next) {
        GdkPixbufFormat *format = f->data;
        if (strcmp(format->name, "macpaint") != 0)
            continue;
        for (GdkPixbufModulePattern *p = format->signature; p && p->prefix; p++) {
            size_t length = strlen(p->prefix);
            int match = length <= count;
            for (size_t i = 0; match && i < length; i++) {
                char m = p->mask ? p->mask[i] : ' ';
                guint8 want = (guint8)p->prefix[i], have = bytes[i];
                match = m == 'x' || (m == ' ' && have == want) || (m == '!' && have != want) ||
                        (m == 'z' && have == 0) || (m == 'n' && have != 0);
            }
            if (match && p->relevance > best)
                best = p->relevance;
        }
    }
    g_slist_free(formats);
    return best;
}

/* A container's first picture, from the file and, where the stream alone
 * holds it, in pieces: the same pixels as the picture alone, with a note. */
static void testContainers(const char *pbm, char **paths, int count) {
    guint8 *raster = readPbm(pbm);
    for (int i = 0; i < count; i++) {
        GError *error = NULL;
        GdkPixbuf *whole = gdk_pixbuf_new_from_file(paths[i], &error);
        long wrong = whole ? firstWrongPixel(whole, raster) : 0;
        CHECK(whole && wrong < 0, "%s from the file: %s", paths[i],
              whole   ? "a pixel differs"
              : error ? error->message
                      : "no pixbuf");
        const gchar *container = whole ? gdk_pixbuf_get_option(whole, "macpaint::container") : NULL;
        CHECK(container && *container, "%s: no macpaint::container", paths[i]);
        printf("%s: %s, out of %s\n", paths[i], whole && wrong < 0 ? "the picture" : "NOT the picture",
               container ? container : "nothing");
        gsize bytes;
        guint8 *data = readAll(paths[i], &bytes);
        CHECK(patternRelevance(data, bytes) > 0, "%s: no pattern of the loader matches", paths[i]);
        g_clear_object(&whole);
        g_clear_error(&error);
        gchar *base = g_path_get_basename(paths[i]);
        if (!g_str_has_prefix(base, "._")) {
            for (size_t p = 0; p < G_N_ELEMENTS(pieceSizes); p++) {
                Seen seen;
                GdkPixbuf *pixbuf = feedInPieces(data, bytes, pieceSizes[p], &seen, &error);
                wrong = pixbuf ? firstWrongPixel(pixbuf, raster) : 0;
                CHECK(pixbuf && wrong < 0, "%s in pieces of %s: %s", paths[i], pieceLabel(pieceSizes[p]),
                      pixbuf  ? "a pixel differs"
                      : error ? error->message
                              : "no pixbuf");
                g_clear_object(&pixbuf);
                g_clear_error(&error);
            }
        }
        g_free(data);
        g_free(base);
    }
    g_free(raster);
}

static GPtrArray *filesIn(const char *folder) {
    GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
    GDir *dir = g_dir_open(folder, 0, NULL);
    const char *entry;
    while (dir && (entry = g_dir_read_name(dir)))
        g_ptr_array_add(paths, g_build_filename(folder, entry, NULL));
    if (dir)
        g_dir_close(dir);
    g_ptr_array_sort(paths, compareNames);
    return paths;
}

/* Files without an extension, told by their bytes alone: GIO's content type
 * (what file managers and file choosers show, and what gdk-pixbuf picks its
 * loader by), the format gdk-pixbuf picks, the loader's own patterns (which a
 * gdk-pixbuf built without GIO's types picks by), and the picture. No
 * file of another format may be taken for MacPaint. */
static void testSniff(const char *folder, const char *pbm) {
    guint8 *raster = readPbm(pbm);
    for (int picture = 1; picture >= 0; picture--) {
        gchar *sub = g_build_filename(folder, picture ? "pictures" : "others", NULL);
        GPtrArray *paths = filesIn(sub);
        CHECK(paths->len > 0, "no files in %s", sub);
        for (guint n = 0; n < paths->len; n++) {
            const char *path = g_ptr_array_index(paths, n);
            gsize count;
            guint8 *bytes = readAll(path, &count);
            gboolean uncertain = FALSE;
            gchar *type = g_content_type_guess(NULL, bytes, count, &uncertain);
            int isMacPaint = strcmp(type, "image/x-macpaint") == 0;
            GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, NULL, NULL);
            gchar *formatName = format ? gdk_pixbuf_format_get_name(format) : g_strdup("none");
            int relevance = patternRelevance(bytes, count);
            GError *error = NULL;
            GdkPixbuf *pixbuf = picture ? gdk_pixbuf_new_from_file(path, &error) : NULL;
            long wrong = pixbuf ? firstWrongPixel(pixbuf, raster) : 0;
            printf("%-36s %-32s %-10s patterns %d\n", path + strlen(folder) + 1, type, formatName, relevance);
            if (picture) {
                CHECK(isMacPaint && !uncertain, "%s: content type %s%s", path, type,
                      uncertain ? " (uncertain)" : "");
                CHECK(strcmp(formatName, "macpaint") == 0, "%s: gdk-pixbuf picks %s", path, formatName);
                CHECK(relevance > 0, "%s: no pattern of the loader matches", path);
                CHECK(pixbuf && wrong < 0, "%s: %s", path,
                      pixbuf  ? "a pixel differs"
                      : error ? error->message
                              : "no pixbuf");
            } else {
                CHECK(!isMacPaint, "%s, another format, taken for MacPaint", path);
                CHECK(strcmp(formatName, "macpaint") != 0, "%s: gdk-pixbuf picks macpaint", path);
                CHECK(relevance == 0, "%s: a pattern of the loader matches (relevance %d)", path, relevance);
            }
            g_clear_object(&pixbuf);
            g_clear_error(&error);
            g_free(formatName);
            g_free(type);
            g_free(bytes);
        }
        g_ptr_array_unref(paths);
        g_free(sub);
    }
    g_free(raster);
}

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "pieces") == 0) {
        findCounters();
        testFixtures(argv[2]);
    } else if (argc >= 5 && strcmp(argv[1], "odd") == 0) {
        findCounters();
        testOdd(argv[2], argv[3], argv[4]);
    } else if (argc >= 4 && strcmp(argv[1], "redecode") == 0) {
        findCounters();
        testRedecode(argv[2], argv[3]);
    } else if (argc >= 3 && strcmp(argv[1], "refused") == 0) {
        for (int i = 2; i < argc; i++)
            testRefused(argv[i], 0);
    } else if (argc >= 3 && strcmp(argv[1], "refused-early") == 0) {
        for (int i = 2; i < argc; i++)
            testRefused(argv[i], 1);
    } else if (argc >= 2 && strcmp(argv[1], "missing") == 0) {
        testMissingModule();
    } else if (argc >= 4 && strcmp(argv[1], "containers") == 0) {
        testContainers(argv[2], argv + 3, argc - 3);
    } else if (argc >= 4 && strcmp(argv[1], "sniff") == 0) {
        testSniff(argv[2], argv[3]);
    } else if (argc >= 5 && strcmp(argv[1], "thumbnail") == 0) {
        testThumbnail(argv[2], argv[3], argv[4]);
    } else {
        fprintf(stderr, "usage: see the head of pixbuf_loader_test.c\n");
        return 2;
    }
    return failures ? 1 : 0;
}
