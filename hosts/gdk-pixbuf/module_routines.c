/* SPDX-License-Identifier: MIT */
/* Finding and loading the module. The module is loaded at run time, as every
 * host of ours loads it: the loader links only gdk-pixbuf and the finder.
 *
 * Where the module is looked for, first match wins:
 *   MACPAINT_MODULE          the module file, named in full;
 *   beside the loader        a build tree, where every library lands in bin/;
 *   the installed module     PIXBUF_MODULE_FROM_LOADER, the path of the
 *                            installed libmacpaint.so relative to the
 *                            installed loader's folder (set by the build);
 *                            PIXBUF_MODULE_INSTALLED, its full path as
 *                            configured; PIXBUF_MODULE_SONAME, its name on
 *                            the system's library path (an install into
 *                            another prefix than configured).
 * An installed module imports the stand-ins of the host libraries, which lie
 * in ../standin/lib beside it; they are loaded first when they are there. */
#include "module_routines.h"

#include <dlfcn.h>
#include <glib.h>
#include <string.h>
#include <unistd.h>

#define MODULE_FILE_NAME "libmacpaint.so"

#ifndef PIXBUF_MODULE_FROM_LOADER
#define PIXBUF_MODULE_FROM_LOADER "../lib/" MODULE_FILE_NAME
#endif

static ModuleRoutines loaded;
static const ModuleRoutines *loadedOrNull;
static char *loadError;

static gchar *loaderFolder(void) {
    Dl_info info;
    if (!dladdr((const void *)&moduleRoutines, &info) || !info.dli_fname)
        return g_strdup(".");
    return g_path_get_dirname(info.dli_fname);
}

/* The file to load: the first of the places above that exists, or the
 * soname when none does. */
static gchar *modulePath(void) {
    const char *named = g_getenv("MACPAINT_MODULE");
    if (named && *named)
        return g_strdup(named);
    gchar *folder = loaderFolder();
    gchar *beside = g_build_filename(folder, MODULE_FILE_NAME, NULL);
    if (g_file_test(beside, G_FILE_TEST_IS_REGULAR)) {
        g_free(folder);
        return beside;
    }
    g_free(beside);
    gchar *relative = g_build_filename(folder, PIXBUF_MODULE_FROM_LOADER, NULL);
    g_free(folder);
    gchar *installed = g_canonicalize_filename(relative, NULL);
    g_free(relative);
    if (g_file_test(installed, G_FILE_TEST_IS_REGULAR))
        return installed;
    g_free(installed);
#ifdef PIXBUF_MODULE_INSTALLED
    if (g_file_test(PIXBUF_MODULE_INSTALLED, G_FILE_TEST_IS_REGULAR))
        return g_strdup(PIXBUF_MODULE_INSTALLED);
#endif
#ifdef PIXBUF_MODULE_SONAME
    return g_strdup(PIXBUF_MODULE_SONAME);
#else
    return g_strdup(MODULE_FILE_NAME);
#endif
}

static void preloadStandins(const char *modulePathName) {
    static const char *const names[] = {"liboptlib.so", "libhostkit.so"};
    gchar *folder = g_path_get_dirname(modulePathName);
    for (size_t i = 0; i < G_N_ELEMENTS(names); i++) {
        gchar *path = g_build_filename(folder, "..", "standin", "lib", names[i], NULL);
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
            dlopen(path, RTLD_NOW | RTLD_LOCAL); /* kept for the process, as the module is */
        g_free(path);
    }
    g_free(folder);
}

static int takeRoutines(void *library, ModuleRoutines *rtn) {
    void *address = dlsym(library, "VwGetRtns");
    VwGetRtnsRtn getRtns;
    if (!address)
        return 0;
    memcpy(&getRtns, &address, sizeof getRtns); /* ISO C casts no object pointer to a function */
    return macpaintGetRoutines(getRtns, rtn);
}

static gpointer loadOnce(gpointer unused) {
    (void)unused;
    gchar *path = modulePath();
    preloadStandins(path);
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = dlerror();
        loadError = g_strdup_printf("cannot load the MacPaint reader module %s: %s", path,
                                    reason ? reason : "unknown reason");
    } else if (!takeRoutines(library, &loaded)) {
        loadError =
            g_strdup_printf("the MacPaint reader module %s lacks VwGetRtns or a routine of its table", path);
    } else {
        loadedOrNull = &loaded;
    }
    g_free(path);
    return NULL;
}

const ModuleRoutines *moduleRoutines(const char **why) {
    static GOnce once = G_ONCE_INIT;
    g_once(&once, loadOnce, NULL);
    if (!loadedOrNull)
        *why = loadError;
    return loadedOrNull;
}
