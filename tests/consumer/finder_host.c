/* SPDX-License-Identifier: MIT */
/* A host that links the finder, through the CMake package's imported target
 * or pkg-config's Libs: finds the picture in a file behind a 128-byte prefix
 * and reads what the finder presents through its host file. It checks that
 * the library it runs with says the version of the header it was built with. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <macpaint/macpaint_finder.h>

int main(int argc, char **argv) {
    static uint8_t bytes[1 << 20];
    size_t count;
    FILE *in;
    MpfFound *found;
    const MpfRecord *record;
    HostFile *file;
    uint8_t block[4096];
    uint32_t delivered = 0;
    uint64_t total = 0;
    if (argc != 2 || !(in = fopen(argv[1], "rb"))) {
        fprintf(stderr, "usage: finder_host FILE.mac\n");
        return 1;
    }
    /* The library it runs with is the one whose header it was built with. */
    if (strcmp(mpfVersion(), MPF_VERSION_STRING) != 0 || mpfVersionNumber() != MPF_VERSION_NUMBER) {
        fprintf(stderr, "finder_host: the finder is %s (%u), its header %s\n", mpfVersion(),
                (unsigned)mpfVersionNumber(), MPF_VERSION_STRING);
        return 1;
    }
    memset(bytes, 0, 128); /* a prefix of zero bytes, then the file */
    count = 128 + fread(bytes + 128, 1, sizeof bytes - 128, in);
    fclose(in);
    if (!(found = mpfFind(bytes, count, 0))) {
        fprintf(stderr, "finder_host: no memory\n");
        return 1;
    }
    record = mpfRecordOf(found);
    if (record->verdict != MPF_VERDICT_CONVERT || record->start != MPF_START_PREFIX ||
        record->headerOffset != 128) {
        fprintf(stderr, "finder_host: %s", mpfReport(found));
        return 1;
    }
    file = mpfOpenHostFile(found, MPF_PRESENT_AS_FOUND);
    do {
        file->read(file, block, sizeof block, &delivered);
        total += delivered;
    } while (delivered > 0);
    mpfCloseHostFile(file);
    if (total != count - 128) {
        fprintf(stderr, "finder_host: %lu bytes presented, want %lu\n", (unsigned long)total,
                (unsigned long)(count - 128));
        return 1;
    }
    printf("finder_host: %s\n", mpfNote(found));
    mpfRelease(found);
    return 0;
}
