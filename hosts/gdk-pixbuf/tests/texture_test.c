/* SPDX-License-Identifier: MIT */
/* GTK 4's textures over the loader: gdk_texture_new_from_filename on files
 * without an extension, each of which must give the picture of FILE.pbm.
 *
 *   texture_test FILE.pbm PICTURE... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>

#define WIDTH      576
#define HEIGHT     720
#define LINE_BYTES 72

static guint8 *readPbm(const char *path) {
    static const char head[] = "P4\n576 720\n";
    gchar *bytes = NULL;
    gsize count = 0;
    if (!g_file_get_contents(path, &bytes, &count, NULL) || count != strlen(head) + LINE_BYTES * HEIGHT ||
        memcmp(bytes, head, strlen(head)) != 0) {
        fprintf(stderr, "%s is not a 576 x 720 PBM\n", path);
        exit(2);
    }
    guint8 *raster = g_memdup2(bytes + strlen(head), LINE_BYTES * HEIGHT);
    g_free(bytes);
    return raster;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: texture_test FILE.pbm PICTURE...\n");
        return 2;
    }
    guint8 *raster = readPbm(argv[1]);
    guint8 *pixels = g_malloc((gsize)WIDTH * HEIGHT * 4);
    int failures = 0;
    for (int i = 2; i < argc; i++) {
        GError *error = NULL;
        GdkTexture *texture = gdk_texture_new_from_filename(argv[i], &error);
        long wrong = -1;
        if (texture && gdk_texture_get_width(texture) == WIDTH && gdk_texture_get_height(texture) == HEIGHT) {
            /* Cairo's ARGB32 in native order: black 0xff000000, white 0xffffffff. */
            gdk_texture_download(texture, pixels, WIDTH * 4);
            for (long p = 0; p < (long)WIDTH * HEIGHT && wrong < 0; p++) {
                guint32 argb;
                memcpy(&argb, pixels + 4 * p, 4);
                int black = (raster[p / 8] >> (7 - p % 8)) & 1;
                if (argb != (black ? 0xFF000000u : 0xFFFFFFFFu))
                    wrong = p;
            }
        }
        if (!texture || wrong >= 0 || gdk_texture_get_width(texture) != WIDTH) {
            fprintf(stderr, "FAIL %s: %s\n", argv[i],
                    !texture     ? error->message
                    : wrong >= 0 ? "a pixel differs"
                                 : "not 576 x 720");
            failures++;
        } else {
            printf("%s: a 576 x 720 texture, the picture\n", argv[i]);
        }
        g_clear_object(&texture);
        g_clear_error(&error);
    }
    g_free(pixels);
    g_free(raster);
    return failures ? 1 : 0;
}
