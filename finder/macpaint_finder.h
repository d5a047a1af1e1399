/* SPDX-License-Identifier: MIT */
/* The MacPaint finder: the host-side library that finds the MacPaint picture in
 * what a person actually has, and presents it to the module as a host file.
 *
 * It lives beside the module, never inside it. A host hands it a file's bytes;
 * it weighs what the bytes say (the packed data first, then a MacBinary header,
 * a prefix, signatures of other formats), decides what to hand the module, and
 * reports what it found as a record a host can print. The host then drives the
 * unchanged module over the host file that the finder presents, exactly as it
 * would over its own file. The finder drives nothing itself.
 *
 * Every well-formed file is presented byte for byte as stored. Only a file
 * that the module's own rule would read wrongly, and that reads cleanly
 * another way, is presented otherwise (from another start, with the runs
 * of a one-stream packing split at the line ends, or with a text-mode
 * transfer's line-end conversion undone where that is proven).
 *
 * Containers (BinHex, AppleSingle and AppleDouble, DiskCopy images, MFS,
 * HFS and ProDOS volumes, ShrinkIt archives) are opened by mpfOpenContainer, whose entries each go through
 * the same mpfFind as a bare file.
 *
 * Plain C, for C, C++ and foreign callers (ctypes); every result that is not a
 * number is a string owned by the object it came from. Nothing here keeps
 * global state: objects are independent and may be used from different
 * threads, each from one thread at a time. */
#ifndef MACPAINT_FINDER_H
#define MACPAINT_FINDER_H

#include <stddef.h>
#include <stdint.h>

#include "host_file.h"
#include "macpaint_geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(MPF_BUILDING)
#define MPF_API __declspec(dllexport)
#else
#define MPF_API __declspec(dllimport)
#endif
#else
#define MPF_API __attribute__((visibility("default")))
#endif

/* The finder's version, the package's one version (as MACPAINT_VERSION_* in
 * macpaint.h). The macros say which header a host was built with;
 * mpfVersion says which library it runs with, which may be a later one of
 * the same soname (libmacpaint_finder.so.1). */
#define MPF_VERSION_MAJOR  1
#define MPF_VERSION_MINOR  1
#define MPF_VERSION_PATCH  0
#define MPF_VERSION_STRING "1.1.0"
/* For #if tests: 10100 for 1.1.0. */
#define MPF_VERSION_NUMBER (MPF_VERSION_MAJOR * 10000 + MPF_VERSION_MINOR * 100 + MPF_VERSION_PATCH)

/* The running library's MPF_VERSION_STRING ("1.1.0"), and its
 * MPF_VERSION_NUMBER (10100). A host that needs a later finder than it was
 * built with compares mpfVersionNumber() with its own MPF_VERSION_NUMBER. */
MPF_API const char *mpfVersion(void);
MPF_API uint32_t mpfVersionNumber(void);

/* ---- Finding the picture in one file's bytes ---------------------------- */

typedef struct MpfFound MpfFound;

/* mpfFind's flags. */
#define MPF_FIND_PARTIAL 1u /* the bytes are what has arrived so far: more may follow */

/* What the host should do with the file. */
#define MPF_VERDICT_CONVERT  0u /* a MacPaint picture; hand the module what is presented */
#define MPF_VERDICT_DOUBTFUL 1u /* convert, but the picture is likely wrong: see the warnings */
#define MPF_VERDICT_REFUSE   2u /* not a MacPaint picture (another format, another MacBinary type) */

/* Where the 512-byte MacPaint header was taken to start, and why. */
#define MPF_START_AS_STORED 0u /* where the module's own rule puts it (byte 65 'P': 128, else 0) */
#define MPF_START_MACBINARY 1u /* after a MacBinary header the module's rule misses (or a prefix and one) */
#define MPF_START_PREFIX    2u /* after a prefix that is not MacBinary, of MpfAnswer's prefixBytes */
#define MPF_START_NONE      3u /* no start reads cleanly; presented as stored */
#define MPF_START_AT_ZERO   4u /* at 0, though byte 65 is 'P': the module's rule would skip 128 */

/* How the lines were packed. */
#define MPF_PACKING_PER_LINE   0u /* each line by itself, as MacPaint writes them */
#define MPF_PACKING_ONE_STREAM 1u /* one continuous stream: crossing runs split at the line ends */
#define MPF_PACKING_DAMAGED    2u /* a few crossings in otherwise clean data: presented as stored */
#define MPF_PACKING_NONE       3u /* not packed MacPaint data at all */

/* How much of the picture the data reach. */
#define MPF_END_WHOLE 0u /* all 720 lines lie within the file */
#define MPF_END_CUT   1u /* the data end inside a line: lines from there come out as 0xFF */
#define MPF_END_EMPTY 2u /* the file holds no picture data at all */

/* The record of what was found. Plain fixed-width data; a host may copy it.
 * Texts are NUL-terminated; Mac names and codes keep their bytes as stored.
 * Offsets count in the file as given, unless they say "presented". */
typedef struct MpfRecord {
    uint32_t recordBytes; /* sizeof(MpfRecord), so that a later record can grow */
    uint32_t verdict;     /* MPF_VERDICT_* */
    uint64_t fileBytes;

    /* Where the data start and why. */
    uint32_t start;               /* MPF_START_* */
    uint32_t synthesizedHeader;   /* 1: 128 neutral bytes with 'P' at 65 precede what is presented */
    uint64_t headerOffset;        /* file offset of the 512-byte header as found */
    uint64_t dataOffset;          /* file offset of the first count byte as found */
    uint64_t storedDataOffset;    /* where the module's own rule starts the data (512, or 640) */
    uint64_t presentedBytes;      /* length of the bytes presented as found */
    uint64_t presentedDataOffset; /* where the module starts the data in them (512, or 640) */

    /* The MacBinary wrapper, when there is one. */
    uint32_t macBinaryVersion; /* 0 none, 1 (I), 2 (II), 3 (III) */
    uint32_t macBinaryNameBytes;
    char macBinaryName[64]; /* as stored, NUL-terminated */
    char macBinaryType[5];  /* four bytes as stored, NUL-terminated */
    char macBinaryCreator[5];
    uint8_t spare1[6];
    uint32_t dataForkBytes; /* as the header states them */
    uint32_t resourceForkBytes;

    /* The packing. */
    uint32_t packing;                /* MPF_PACKING_* */
    uint32_t linesCrossingStored;    /* lines whose runs cross the line end, read as stored */
    uint32_t linesCrossingPresented; /* the same, read as presented */
    uint32_t firstCrossingLines[8];  /* the first crossing lines as stored (1-based), 0 past the last */
    uint32_t runsSplit;              /* with one stream, the runs split at a line end */
    uint32_t end;                    /* MPF_END_* of the data as presented */
    uint32_t cutLine;                /* with MPF_END_CUT, the line (1-based) in which the data end */
    uint64_t dataEndOffset;          /* file offset after the last byte of line 720, or the file's end */
    uint64_t trailingBytes;          /* bytes after the data: block padding, a resource fork */
    uint32_t count0x80Runs;          /* runs with the count byte 0x80 (129 copies to the module) */

    /* The header. */
    uint32_t hasHeaderVersion;
    uint32_t headerVersion; /* big-endian at the header's start; printed in hex */
    uint32_t spare2;

    /* What the file is instead, when it is another format ("a PNG image"); "" if none. */
    char otherFormat[96];
} MpfRecord;

/* Before C11 and C++11, an array of negative size stops the build instead. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define MPF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MPF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define MPF_STATIC_ASSERT_NAMED(line) mpfStaticAssertAtLine##line
#define MPF_STATIC_ASSERT_LINE(line)  MPF_STATIC_ASSERT_NAMED(line)
#define MPF_STATIC_ASSERT(cond, msg)  typedef char MPF_STATIC_ASSERT_LINE(__LINE__)[(cond) ? 1 : -1]
#endif
/* clang-format off */
MPF_STATIC_ASSERT(sizeof(MpfRecord)                          == 344, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, fileBytes)             ==   8, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, start)                 ==  16, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, headerOffset)          ==  24, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, presentedDataOffset)   ==  56, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, macBinaryVersion)      ==  64, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, macBinaryName)         ==  72, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, macBinaryType)         == 136, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, macBinaryCreator)      == 141, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, dataForkBytes)         == 152, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, packing)               == 160, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, firstCrossingLines)    == 172, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, runsSplit)             == 204, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, end)                   == 208, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, dataEndOffset)         == 216, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, trailingBytes)         == 224, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, count0x80Runs)         == 232, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, headerVersion)         == 240, "MpfRecord layout");
MPF_STATIC_ASSERT(offsetof(MpfRecord, otherFormat)           == 248, "MpfRecord layout");
/* clang-format on */

/* Examines `count` bytes of one file. Returns null only when memory runs out.
 * The bytes are not kept: what is presented is copied or built. */
MPF_API MpfFound *mpfFind(const void *bytes, uint64_t count, uint32_t flags);
MPF_API void mpfRelease(MpfFound *found);

MPF_API const MpfRecord *mpfRecordOf(const MpfFound *found);

/* One line that says what was found and done ("skipped a 128-byte prefix"),
 * or "" for a file that needed nothing. */
MPF_API const char *mpfNote(const MpfFound *found);

/* The warnings: each one names the likely cause and what to try next. */
MPF_API uint32_t mpfWarningCount(const MpfFound *found);
MPF_API const char *mpfWarning(const MpfFound *found, uint32_t index);

/* The record as "key: value" lines, one each, in this order: verdict, format,
 * file-bytes, start (as-stored, macbinary, prefix, none, at-zero),
 * start-reason, header-offset, data-start, stored-data-start,
 * presented-bytes, presented-data-start, synthesized-header, macbinary (no,
 * I, II, III) and with one macbinary-name, -type, -creator, data-fork-bytes,
 * resource-fork-bytes; header-version (0x%08x, or none), packing (per-line,
 * one-stream, damaged, none), lines-crossing-stored, lines-crossing-presented,
 * first-crossing-lines, runs-split, end (whole, cut, empty), data-end,
 * data-end-line, trailing-bytes, count-0x80-runs, note, then one warning line
 * for each warning. Names and codes are escaped one reversible way: printable
 * ASCII as it is, a backslash doubled, any other byte as \xNN. */
MPF_API const char *mpfReport(const MpfFound *found);

/* What the module is to be handed. */
#define MPF_PRESENT_AS_FOUND  0u /* the picture as found (a start skipped, a stream re-split) */
#define MPF_PRESENT_AS_STORED 1u /* the file exactly as it stands: the module's own reading */

/* The presented bytes; valid while `found` lives. Of a file larger than
 * MPF_READS_MOST_BYTES (256 KiB), only its first so many: no reading of the module reaches that far. */
MPF_API const uint8_t *mpfPresentedBytes(const MpfFound *found, uint32_t mode, uint64_t *count);

/* A host file object over the presented bytes, standing at its start, for
 * VwLocalUp. It reads and seeks as a host file does; positions count from
 * its start. Valid while `found` lives; closed by mpfCloseHostFile. */
MPF_API HostFile *mpfOpenHostFile(const MpfFound *found, uint32_t mode);
MPF_API void mpfCloseHostFile(HostFile *file);

/* ---- How the files it reads begin ---------------------------------------- */

/* Byte patterns that the files the finder reads begin with, for a host that
 * must say beforehand which files to offer it (a pattern check, a magic
 * list). A file matches a pattern when each of its `length` bytes from
 * `offset`, masked, equals the pattern's byte. They only narrow what is
 * offered: mpfFind, reading the bytes themselves, decides. Not every file the
 * finder reads matches one (a prefix of another length, a cut header). */
#define MPF_START_PATTERN_MOST_BYTES 512u

typedef struct MpfStartPattern {
    uint32_t offset; /* where in the file the pattern lies */
    uint32_t length; /* bytes of pattern and mask, 1 to MPF_START_PATTERN_MOST_BYTES */
    const uint8_t *bytes;
    const uint8_t *mask;
    const char *what; /* what a match is ("a header of version 2 after 128 bytes") */
} MpfStartPattern;

MPF_API uint32_t mpfStartPatternCount(void);
/* Null past the last; the patterns are static, valid for the life of the library. */
MPF_API const MpfStartPattern *mpfStartPatternAt(uint32_t index);

/* ---- The examination: one answer for any bytes -------------------------- */

/* One call for any bytes, whole or arriving (MPF_FIND_PARTIAL), answering in
 * codes and numbers: a picture (where its data start, how they are read,
 * what was repaired and on what evidence), a container (its kind and its
 * members, each examined the same way), or no picture (why). mpfFind and the
 * record above are the picture part of it; mpfDescribe puts an answer into
 * plain English, and a host adds its own advice to that. */

typedef struct MpfExamination MpfExamination;
typedef struct MpfContainer MpfContainer;

/* What the bytes are. */
#define MPF_ANSWER_PICTURE   0u /* a MacPaint picture: see quality, damage and repaired */
#define MPF_ANSWER_CONTAINER 1u /* a container: its members are examined each in turn */
#define MPF_ANSWER_NONE      2u /* no picture: see why */

/* Why there is no picture (MPF_ANSWER_NONE). */
#define MPF_WHY_NONE            0u /* there is a picture (or a container) */
#define MPF_WHY_NO_DATA         1u /* no bytes, or a header with no picture data after it */
#define MPF_WHY_OTHER_FORMAT    2u /* another format, named by mpfFormatName */
#define MPF_WHY_NOT_MACPAINT    3u /* no reading makes the bytes a MacPaint picture */
#define MPF_WHY_OTHER_TYPE      4u /* a MacBinary file of another type whose data fork is no picture */
#define MPF_WHY_TOO_LARGE       5u /* far larger than any picture, and it does not read as one */
#define MPF_WHY_EMPTY_CONTAINER 6u /* a container with no member that could be read */

/* How far the picture presented can be trusted (MPF_ANSWER_PICTURE). */
#define MPF_QUALITY_WHOLE   0u /* whole and right as presented */
#define MPF_QUALITY_DAMAGED 1u /* presented as the module reads it, but damaged or doubtful: see damage */

/* What the bytes show was done to them, as bits. Those in `repaired` were
 * undone, on proof: the undone data read cleanly to exactly 720 lines and
 * end where the file ends. */
#define MPF_DAMAGE_CR_TO_CRLF 0x001u /* a text-mode transfer made each CR a CR LF */
#define MPF_DAMAGE_LF_TO_CRLF 0x002u /* a text-mode transfer made each LF a CR LF */
#define MPF_DAMAGE_CRLF_TO_LF 0x004u /* a text-mode transfer made each CR LF an LF */
#define MPF_DAMAGE_CR_TO_LF   0x008u /* a text-mode transfer made each CR an LF */
#define MPF_DAMAGE_LF_TO_CR   0x010u /* a text-mode transfer made each LF a CR */
#define MPF_DAMAGE_SEVEN_BIT  0x020u /* a 7-bit channel cleared the top bit of every byte */
#define MPF_DAMAGE_CUT        0x040u /* the data end inside the picture (a cut download) */
#define MPF_DAMAGE_APPENDED   0x080u /* data follow the picture; the picture itself is whole */
#define MPF_DAMAGE_CROSSINGS  0x100u /* runs cross line ends in a few lines of otherwise clean data */
#define MPF_DAMAGE_NO_START   0x200u /* no start reads cleanly, and no damage explains it */
#define MPF_DAMAGE_LINE_ENDS  0x01fu /* any of the line-end conversions */

/* How the start was found (MPF_ANSWER_PICTURE). */
#define MPF_EVIDENCE_AS_STORED 0u /* the module's own start reads cleanly */
#define MPF_EVIDENCE_CLEAN     1u /* another start reads cleanly to 720 lines: a prefix or header skipped */
#define MPF_EVIDENCE_STREAM    2u /* the data read as one stream, with a packer's signs */
#define MPF_EVIDENCE_UNDONE    3u /* a line-end conversion undone, read cleanly to 720 lines */
#define MPF_EVIDENCE_CUT_LINES 4u /* cut: the lines before the cut read cleanly */
#define MPF_EVIDENCE_NONE      5u /* no start reads cleanly: as stored, by the module's rule */

typedef struct MpfAnswer {
    uint32_t answerBytes; /* sizeof(MpfAnswer), so that a later answer can grow */
    uint32_t answer;      /* MPF_ANSWER_* */
    uint32_t why;         /* MPF_WHY_* */
    uint32_t quality;     /* MPF_QUALITY_* */
    uint32_t damage;      /* MPF_DAMAGE_* bits */
    uint32_t repaired;    /* MPF_DAMAGE_* bits undone */
    uint32_t evidence;    /* MPF_EVIDENCE_* */
    uint32_t start;       /* MPF_START_* of the record */
    uint64_t fileBytes;
    uint64_t prefixBytes;  /* bytes before the picture or its MacBinary header that are neither */
    uint64_t headerOffset; /* of the 512-byte header, in the file (in the undone bytes when repaired) */
    uint64_t dataOffset;
    uint64_t dataEnd;       /* after line 720, or the end of the data when cut */
    uint64_t appendedBytes; /* with MPF_DAMAGE_APPENDED, the bytes after the picture */
    uint32_t linesRead;     /* lines read before the data end or the first crossing, at most 720 */
    uint32_t linesCrossing; /* lines whose runs cross the line end, of the picture as stored */
    uint32_t cutLine;       /* with MPF_DAMAGE_CUT, the line (1-based) in which the data end */
    uint32_t macBinaryVersion;
    uint32_t partial;        /* 1: the bytes were what had arrived so far */
    uint32_t memberCount;    /* with MPF_ANSWER_CONTAINER, the members */
    uint32_t pictureMembers; /* of them, those answered as pictures */
    uint32_t spare;
} MpfAnswer;

/* clang-format off */
MPF_STATIC_ASSERT(sizeof(MpfAnswer)                       == 112, "MpfAnswer layout");
MPF_STATIC_ASSERT(offsetof(MpfAnswer, fileBytes)          ==  32, "MpfAnswer layout");
MPF_STATIC_ASSERT(offsetof(MpfAnswer, linesRead)          ==  80, "MpfAnswer layout");
/* clang-format on */

/* Examines `count` bytes. Not a partial examination opens containers; a
 * partial one answers only for a bare picture (a container needs all its
 * bytes). Null only when memory runs out. The bytes are copied. */
MPF_API MpfExamination *mpfExamine(const void *bytes, uint64_t count, uint32_t flags);
MPF_API void mpfEndExamination(MpfExamination *examination);

MPF_API const MpfAnswer *mpfAnswerOf(const MpfExamination *examination);

/* The picture found (for mpfPresentedBytes, mpfOpenHostFile and the record):
 * with MPF_ANSWER_PICTURE, and with MPF_ANSWER_NONE of bare bytes (to hand
 * the module anyway); null for a container. Owned by the examination. */
MPF_API const MpfFound *mpfPictureOf(const MpfExamination *examination);

/* The container opened, with MPF_ANSWER_CONTAINER; null otherwise. */
MPF_API const MpfContainer *mpfContainerOf(const MpfExamination *examination);

/* Member `index` of a container, examined as bytes are (its data fork). */
MPF_API const MpfExamination *mpfMemberAt(const MpfExamination *examination, uint32_t index);

/* The other format's name ("a PNG image"), with MPF_WHY_OTHER_FORMAT or
 * MPF_WHY_OTHER_TYPE; "" otherwise. Owned by the examination. */
MPF_API const char *mpfFormatName(const MpfExamination *examination);

/* The answer in plain English, one sentence: what the bytes are, what was
 * found and done, and the damage by name. It names no host's options: a
 * host adds its own advice. Owned by the examination. */
MPF_API const char *mpfDescribe(const MpfExamination *examination);

/* One damage bit (or why code) in plain English, "" for an unknown one:
 * static text. */
MPF_API const char *mpfDamageText(uint32_t damageBit);
MPF_API const char *mpfWhyText(uint32_t why);

/* Stored Mac bytes (a type or creator code, a name) in the one reversible
 * form every text of the finder shows them in: printable ASCII as it is, a
 * backslash doubled, any other byte as \xNN. Writes at most `size` bytes,
 * the NUL included, to `text` (which may be null when `size` is 0); returns
 * the length of the whole form, so a longer buffer can be offered again. */
MPF_API size_t mpfShownBytes(const void *bytes, size_t count, char *text, size_t size);

/* ---- Containers ---------------------------------------------------------- */

/* One file inside a container. Names are UTF-8 (from Mac Roman); `path` joins
 * the folders and the name with '/', each component as the volume names it
 * (a '/' inside a Mac name stays a '/' of that component: use the components
 * for anything that must be exact). */
typedef struct MpfEntry {
    const char *path; /* folders and name, UTF-8, for display */
    uint32_t componentCount;
    const char *const *components; /* each folder, then the name, UTF-8 */
    const char *where;             /* the chain of containers it came through, for display */
    char type[5];                  /* Mac type and creator, bytes as stored */
    char creator[5];
    uint8_t spare[6];
    const uint8_t *dataFork;
    uint64_t dataForkBytes;
    uint64_t resourceForkBytes;
    uint32_t problems; /* non-zero: the entry was read with errors (see the container's messages) */
    uint32_t lost;     /* non-zero: the container no longer holds all of its data fork (a cut volume) */
} MpfEntry;

/* Opens `count` bytes as a container, nested containers to a small fixed
 * depth. Null when memory runs out; a file that is no container gives one
 * with no entries. */
MPF_API MpfContainer *mpfOpenContainer(const void *bytes, uint64_t count);
/* The same, reading the bytes where they are: nothing is copied, and they
 * must stay valid and unchanged until the container is closed (a file
 * mapped into memory: only the pages the readers touch are read in). */
MPF_API MpfContainer *mpfOpenContainerInPlace(const void *bytes, uint64_t count);
MPF_API void mpfCloseContainer(MpfContainer *container);

/* An AppleDouble header file ("._NAME") with the file beside it ("NAME"),
 * which holds the data fork: one entry, the beside file's bytes as its data
 * fork, the header's type and creator, and its name when it has one, else
 * `name` (UTF-8; may be null). A host that has only the beside file reads
 * it as a bare file. When the header is no AppleDouble header of one file,
 * the container has no entries and says so. */
MPF_API MpfContainer *mpfOpenAppleDouble(const void *header, uint64_t headerCount, const void *dataFork,
                                         uint64_t dataForkCount, const char *name);
/* The same, reading both where they are, as mpfOpenContainerInPlace does. */
MPF_API MpfContainer *mpfOpenAppleDoubleInPlace(const void *header, uint64_t headerCount,
                                                const void *dataFork, uint64_t dataForkCount,
                                                const char *name);

/* What the container is ("an HFS volume in a DiskCopy 4.2 image"), or "" when
 * the bytes are no container. */
MPF_API const char *mpfContainerKind(const MpfContainer *container);

/* What the input itself is, as a code a host decides by (the text above is
 * for display and names the chain inside). */
#define MPF_CONTAINER_NONE          0u /* no container */
#define MPF_CONTAINER_MACBINARY     1u /* MacBinary around another container (a disk image) */
#define MPF_CONTAINER_BINHEX        2u
#define MPF_CONTAINER_APPLESINGLE   3u
#define MPF_CONTAINER_APPLEDOUBLE   4u /* a header file: its data fork is the file beside it */
#define MPF_CONTAINER_DISKCOPY      5u
#define MPF_CONTAINER_PARTITION_MAP 6u
#define MPF_CONTAINER_MFS           7u
#define MPF_CONTAINER_HFS           8u
#define MPF_CONTAINER_HFS_PLUS      9u
#define MPF_CONTAINER_STUFFIT       10u /* recognised, not unpacked */
#define MPF_CONTAINER_COMPACT_PRO   11u /* recognised, not unpacked */
#define MPF_CONTAINER_NUFX          12u /* a ShrinkIt archive */
#define MPF_CONTAINER_PRODOS        13u /* a ProDOS volume */
#define MPF_CONTAINER_2IMG          14u /* an Apple II disk image with a 2IMG header */
#define MPF_CONTAINER_DOS_ORDER     15u /* a 5.25-inch disk image in DOS 3.3's sector order */
MPF_API uint32_t mpfContainerKindCode(const MpfContainer *container);
MPF_API uint32_t mpfEntryCount(const MpfContainer *container);
MPF_API const MpfEntry *mpfEntryAt(const MpfContainer *container, uint32_t index);
/* The entry's folders and name for display, as the volume stores them and
 * escaped as the report escapes names and codes (printable ASCII as it is,
 * a backslash doubled, any other byte as \xNN), with a '/' inside a name as
 * \x2f and a '/' between components: one reversible line, where `path`
 * loses what follows a NUL. "" past the last entry. */
MPF_API const char *mpfEntryShownPath(const MpfContainer *container, uint32_t index);
/* Component `component` of the entry (each folder, then the name) as the
 * volume stores it, its length in `*bytes`: a NUL inside a Mac name is kept.
 * Null (and 0) past the end. */
MPF_API const char *mpfEntryComponentBytes(const MpfContainer *container, uint32_t index, uint32_t component,
                                           uint32_t *bytes);

/* Errors met while reading the container (a bad CRC, a B-tree node out of
 * range); what could be read is still there. */
MPF_API uint32_t mpfContainerMessageCount(const MpfContainer *container);
MPF_API const char *mpfContainerMessage(const MpfContainer *container, uint32_t index);

/* How many files, forks and nested containers the input's limits left out
 * or cut: members past 65,536, containers nested past 6 deep, bytes past
 * what one input may use (64 MiB beside 8 per input byte). Each limit
 * reached has a message that names it and counts what it left. Non-zero
 * means the container was not read whole: a host should fail the input. */
MPF_API uint64_t mpfContainerLeftOut(const MpfContainer *container);

/* A safe output path for entry `index`, relative to the output folder: stable,
 * distinct from every other entry's, inside the folder whatever the names say,
 * on Windows and on POSIX. Owned by the container. */
MPF_API const char *mpfSafePath(const MpfContainer *container, uint32_t index);

/* The ending every safe path gets (".png"), so that what a host writes is
 * what is kept distinct: a picture "A" written as "A.png" and a folder named
 * "A.png" stay apart. Set it before the first mpfSafePath; "" by default.
 * Folders get no ending. */
MPF_API void mpfSetSafePathSuffix(MpfContainer *container, const char *suffix);

#ifdef __cplusplus
}
#endif

#endif
