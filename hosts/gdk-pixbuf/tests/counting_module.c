/* SPDX-License-Identifier: MIT */
/* A test stand-in for the module file that counts the calls a host makes
 * through its routine table and passes each on to the real module. The
 * loader under test loads it as it loads the module (MACPAINT_MODULE); the
 * test reads the counts through countingModuleCount. The real module is
 * MACPAINT_REAL_MODULE, or libmacpaint.so beside this file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "macpaint.h"

enum { COUNT_OPEN, COUNT_SECTION, COUNT_READ, COUNT_SEEK, COUNT_KINDS };

static unsigned long counts[COUNT_KINDS];
static RtnTable real;

__attribute__((visibility("default"))) unsigned long countingModuleCount(int kind);
__attribute__((visibility("default"))) void countingModuleReset(void);

unsigned long countingModuleCount(int kind) {
    return kind >= 0 && kind < COUNT_KINDS ? __atomic_load_n(&counts[kind], __ATOMIC_SEQ_CST) : 0;
}

void countingModuleReset(void) {
    for (int kind = 0; kind < COUNT_KINDS; kind++)
        __atomic_store_n(&counts[kind], 0, __ATOMIC_SEQ_CST);
}

static void count(int kind) {
    __atomic_add_fetch(&counts[kind], 1, __ATOMIC_SEQ_CST);
}

static int16_t countOpen(LocalFile *local, uint16_t typeId, void *unused, FilterInfo *info, ProcBlock *proc) {
    count(COUNT_OPEN);
    return ((VwStreamOpenRtn)real.slots[RTN_STREAMOPEN])(local, typeId, unused, info, proc);
}

static int16_t countSection(LocalFile *local, ProcBlock *proc) {
    count(COUNT_SECTION);
    return ((VwStreamSectionRtn)real.slots[RTN_STREAMSECTION])(local, proc);
}

static int16_t countRead(LocalFile *local, ProcBlock *proc) {
    count(COUNT_READ);
    return ((VwStreamReadRtn)real.slots[RTN_STREAMREAD])(local, proc);
}

static int16_t countSeek(LocalFile *local, ProcBlock *proc) {
    count(COUNT_SEEK);
    return ((VwStreamSeekRtn)real.slots[RTN_STREAMSEEK])(local, proc);
}

static void *openReal(void) {
    const char *named = getenv("MACPAINT_REAL_MODULE");
    char path[PATH_MAX];
    Dl_info info;
    if (named && *named)
        return dlopen(named, RTLD_NOW | RTLD_LOCAL);
    if (!dladdr((const void *)&countingModuleReset, &info) || !info.dli_fname)
        return NULL;
    snprintf(path, sizeof path, "%s", info.dli_fname);
    char *slash = strrchr(path, '/');
    snprintf(slash ? slash + 1 : path, sizeof path - (size_t)(slash ? slash + 1 - path : 0),
             "libmacpaint.so");
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

__attribute__((visibility("default"))) void VwGetRtns(RtnTable *rtns, uint16_t level) {
    void *library = openReal();
    void *address = library ? dlsym(library, "VwGetRtns") : NULL;
    VwGetRtnsRtn getRtns;
    if (!address) {
        fprintf(stderr, "counting module: cannot load the real module: %s\n", dlerror());
        abort();
    }
    memcpy(&getRtns, &address, sizeof getRtns);
    getRtns(&real, level);
    getRtns(rtns, level);
    rtns->slots[RTN_STREAMOPEN] = (VwRtn)countOpen;
    rtns->slots[RTN_STREAMSECTION] = (VwRtn)countSection;
    rtns->slots[RTN_STREAMREAD] = (VwRtn)countRead;
    rtns->slots[RTN_STREAMSEEK] = (VwRtn)countSeek;
}
