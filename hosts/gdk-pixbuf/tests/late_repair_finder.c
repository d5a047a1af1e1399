/* SPDX-License-Identifier: MIT */
/* A test stand-in for the finder, preloaded before the real one, whose
 * repair shows only at the end: the bytes so far are presented as they
 * stand, the whole file without its first 128 bytes. So a loader that has
 * already fed the module must decode once more, from the repaired bytes.
 * Only what the loader calls is here. */
#include <stdlib.h>
#include <string.h>

#include "macpaint_finder.h"

#define PREFIX_BYTES 128u

struct MpfFound {
    MpfRecord record;
    uint8_t *bytes;
    uint64_t count;
};

MpfFound *mpfFind(const void *bytes, uint64_t count, uint32_t flags) {
    MpfFound *found = calloc(1, sizeof *found);
    uint64_t skip = (flags & MPF_FIND_PARTIAL) || count < PREFIX_BYTES ? 0 : PREFIX_BYTES;
    if (!found || !(found->bytes = malloc(count - skip + 1))) {
        free(found);
        return NULL;
    }
    memcpy(found->bytes, (const uint8_t *)bytes + skip, count - skip);
    found->count = count - skip;
    found->record.recordBytes = sizeof found->record;
    found->record.verdict = MPF_VERDICT_CONVERT;
    found->record.fileBytes = count;
    found->record.start = skip ? MPF_START_PREFIX : MPF_START_AS_STORED;
    return found;
}

void mpfRelease(MpfFound *found) {
    if (found)
        free(found->bytes);
    free(found);
}

const MpfRecord *mpfRecordOf(const MpfFound *found) {
    return &found->record;
}

const uint8_t *mpfPresentedBytes(const MpfFound *found, uint32_t mode, uint64_t *count) {
    (void)mode;
    *count = found->count;
    return found->bytes;
}

const char *mpfNote(const MpfFound *found) {
    return found->count < found->record.fileBytes ? "presented past a 128-byte prefix" : "";
}

uint32_t mpfWarningCount(const MpfFound *found) {
    (void)found;
    return 0;
}

const char *mpfWarning(const MpfFound *found, uint32_t index) {
    (void)found;
    (void)index;
    return "";
}
