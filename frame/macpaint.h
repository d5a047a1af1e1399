/* SPDX-License-Identifier: MIT */
/* MacPaint reader module: every export and every record it shares with the host.
 *
 * Compiles as C89 and later and as C++98 and later (the build checks each
 * with -pedantic-errors). Records are plain fixed-width data whose sizes and
 * offsets the host relies on; each is pinned right below its definition. */
#ifndef MACPAINT_H
#define MACPAINT_H

#include <stddef.h>
#include <stdint.h>

#include "host_file.h"
#include "output_routine_forms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C89, C99 and C++98 have no static assertion: there an array of negative
 * size stops the build as the assertion would. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define MP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define MP_STATIC_ASSERT_NAMED(line) mpStaticAssertAtLine##line
#define MP_STATIC_ASSERT_LINE(line)  MP_STATIC_ASSERT_NAMED(line)
#define MP_STATIC_ASSERT(cond, msg)  typedef char MP_STATIC_ASSERT_LINE(__LINE__)[(cond) ? 1 : -1]
#endif

#if defined(_WIN32)
#if defined(MACPAINT_BUILDING)
#define MP_API
#else
#define MP_API __declspec(dllimport)
#endif
#else
#define MP_API __attribute__((visibility("default")))
#endif

/* clang-format off */
MP_STATIC_ASSERT(sizeof(void *) == 8, "the host passes 64-bit pointers");
/* clang-format on */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "records are shared with the host in little-endian byte order"
#endif

/* The module's version, the one in the package's name and in the DLL's
 * version resource; the build refuses a header that disagrees with it. A
 * host that must know the module it loaded asks MACPAINT_VERSION_STRING of
 * its own build, not the module: no info answer carries the version. */
#define MACPAINT_VERSION_MAJOR  1
#define MACPAINT_VERSION_MINOR  1
#define MACPAINT_VERSION_PATCH  0
#define MACPAINT_VERSION_STRING "1.1.0"
/* For #if tests: 10100 for 1.1.0. */
#define MACPAINT_VERSION_NUMBER                                                                              \
    (MACPAINT_VERSION_MAJOR * 10000 + MACPAINT_VERSION_MINOR * 100 + MACPAINT_VERSION_PATCH)

#define FILEID_MACPAINT 1518

#define STATUS_OK        0
#define STATUS_WRONGTYPE (-1)
#define STATUS_NOMEMORY  13

#define MACPAINT_WIDTH      576
#define MACPAINT_HEIGHT     720
#define MACPAINT_LINE_BYTES 72

/* The leading part of the proc block that VwStreamOpen clears and info 2 reports. */
#define READING_STATE_BYTES 1136

#define LINEBUF_BYTES   1024
#define SORTN_POSITIONS 145
#define RTN_TABLE_SLOTS 36

/* Resume record: all the host needs to continue decoding at a line boundary. */
typedef struct ResumeRecord {
    uint32_t savedPos;  /* file offset of the next byte to read, as VwStreamTell left it */
    uint16_t linesLeft; /* scan lines still to deliver */
    uint16_t spare;     /* copied out and in, otherwise untouched */
} ResumeRecord;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(ResumeRecord)              == 8, "ResumeRecord layout");
MP_STATIC_ASSERT(offsetof(ResumeRecord, savedPos)  == 0, "ResumeRecord layout");
MP_STATIC_ASSERT(offsetof(ResumeRecord, linesLeft) == 4, "ResumeRecord layout");
MP_STATIC_ASSERT(offsetof(ResumeRecord, spare)     == 6, "ResumeRecord layout");
/* clang-format on */

/* Image header record, handed to SORTN_IMAGEHEADER by address. */
typedef struct ImageHeader {
    uint32_t recordBytes; /* 52 */
    uint32_t hostDef4;    /* 0x44 */
    uint32_t width;       /* 576 pixels */
    uint32_t height;      /* 720 lines */
    uint32_t hostDef16;   /* 576 */
    uint32_t hostDef20;   /* 1 */
    uint32_t hostDef24;   /* 1 */
    uint32_t hostDef28;   /* 1 */
    uint32_t hostDef32;   /* 0 */
    uint32_t hostDef36;   /* 0 */
    uint32_t unused40[3]; /* never written after the reset */
} ImageHeader;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(ImageHeader)                 == 52, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, recordBytes) ==  0, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef4)    ==  4, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, width)       ==  8, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, height)      == 12, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef16)   == 16, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef20)   == 20, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef24)   == 24, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef28)   == 28, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef32)   == 32, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, hostDef36)   == 36, "ImageHeader layout");
MP_STATIC_ASSERT(offsetof(ImageHeader, unused40)    == 40, "ImageHeader layout");
/* clang-format on */

/* The block reader's fields: a 4096-byte window on the host file. */
typedef struct BlockReader {
    int16_t blockCount;      /* bytes the last block read delivered; 4096 = full */
    uint32_t windowEnd;      /* file offset just past the buffered block */
    uint16_t bufferHeld;     /* 1 while the block buffer is allocated */
    uint8_t *bufferAlloc;    /* the block buffer as allocated */
    uint8_t *bufferBase;     /* where every block read lands */
    int16_t bytesLeft;       /* bytes of the block not yet fetched; below 0 past the end */
    const uint8_t *nextByte; /* the next byte to fetch */
} BlockReader;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(BlockReader)                 == 48, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, blockCount)  ==  0, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, windowEnd)   ==  4, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, bufferHeld)  ==  8, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, bufferAlloc) == 16, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, bufferBase)  == 24, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, bytesLeft)   == 32, "BlockReader layout");
MP_STATIC_ASSERT(offsetof(BlockReader, nextByte)    == 40, "BlockReader layout");
/* clang-format on */

/* Everything that opening, reading and decoding one document change. */
typedef struct ReadingState {
    ResumeRecord resume;
    ImageHeader imageHeader;
    uint8_t spare60[4]; /* never read or written */
    BlockReader reader;
    uint8_t lineBuf[LINEBUF_BYTES]; /* bytes 0-71 are the line; runs may spill up to byte 328 */
} ReadingState;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(ReadingState)                 == READING_STATE_BYTES, "ReadingState layout");
MP_STATIC_ASSERT(offsetof(ReadingState, resume)      ==    0, "ReadingState layout");
MP_STATIC_ASSERT(offsetof(ReadingState, imageHeader) ==    8, "ReadingState layout");
MP_STATIC_ASSERT(offsetof(ReadingState, spare60)     ==   60, "ReadingState layout");
MP_STATIC_ASSERT(offsetof(ReadingState, reader)      ==   64, "ReadingState layout");
MP_STATIC_ASSERT(offsetof(ReadingState, lineBuf)     ==  112, "ReadingState layout");
/* clang-format on */

/* The per-document block. Hosts hold it as a handle: only the leading 8 bytes
 * travel to and from the host, through VwGetData and VwSetData, and info 2
 * reports the size of the reading state. The layout is fixed all the same,
 * pinned below to its last byte. */
typedef struct ProcBlock {
    ReadingState state;
    SoRtn SoRtnTable[SORTN_POSITIONS]; /* null, the empty routine or a host routine */
    uint64_t user1;                    /* passed last-but-one to every output routine */
    uint64_t user2;                    /* passed last to every output routine */
    uint64_t spare;                    /* never read or written */
    struct ProcBlock *selfPtr;         /* the allocation VwAllocProc made */
} ProcBlock;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(ProcBlock)                     == 2328, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, state)            ==    0, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, SoRtnTable)       == READING_STATE_BYTES, "ProcBlock layout");
MP_STATIC_ASSERT(sizeof(((ProcBlock *)0)->SoRtnTable) == (size_t)SORTN_POSITIONS * 8, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, user1)            == 2296, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, user2)            == 2304, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, spare)            == 2312, "ProcBlock layout");
MP_STATIC_ASSERT(offsetof(ProcBlock, selfPtr)          == 2320, "ProcBlock layout");
/* clang-format on */

/* The record VwLocalUp wraps around the host's file object. */
typedef struct LocalFile {
    uint64_t reserved1;        /* 0 */
    uint64_t reserved2;        /* 0 */
    uint8_t reserved3[8];      /* never written */
    HostFile *hostFile;        /* the host's file object */
    struct LocalFile *selfPtr; /* the allocation VwLocalUp made */
    uint8_t *localBuf;         /* sized by the host's option; the module never uses its bytes */
    uint32_t localBufSize;     /* bytes */
    uint8_t unused52[4];       /* never written */
} LocalFile;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(LocalFile)                 == 56, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, reserved1)    ==  0, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, reserved2)    ==  8, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, reserved3)    == 16, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, hostFile)     == 24, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, selfPtr)      == 32, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, localBuf)     == 40, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, localBufSize) == 48, "LocalFile layout");
MP_STATIC_ASSERT(offsetof(LocalFile, unused52)     == 52, "LocalFile layout");
/* clang-format on */

/* clang-format off */
MP_STATIC_ASSERT(offsetof(HostFile, read) ==  8, "HostFile layout");
MP_STATIC_ASSERT(offsetof(HostFile, seek) == 24, "HostFile layout");
/* clang-format on */

/* The host's filter info record; a successful open writes bytes 0-7 and 24-39. */
typedef struct FilterInfo {
    uint32_t hostDef0;    /* 4 */
    uint32_t hostDef4;    /* 0x00030100 */
    uint8_t hostOwn8[16]; /* never written */
    char displayName[16]; /* "Macintosh Paint" and its NUL */
} FilterInfo;

/* clang-format off */
MP_STATIC_ASSERT(offsetof(FilterInfo, hostDef0)    ==  0, "FilterInfo layout");
MP_STATIC_ASSERT(offsetof(FilterInfo, hostDef4)    ==  4, "FilterInfo layout");
MP_STATIC_ASSERT(offsetof(FilterInfo, hostOwn8)    ==  8, "FilterInfo layout");
MP_STATIC_ASSERT(offsetof(FilterInfo, displayName) == 24, "FilterInfo layout");
MP_STATIC_ASSERT(sizeof(FilterInfo)                == 40, "FilterInfo layout");
/* clang-format on */

/* The host's routine table, filled by VwGetRtns. */
typedef void (*VwRtn)(void);
typedef struct RtnTable {
    VwRtn slots[RTN_TABLE_SLOTS];
} RtnTable;

/* clang-format off */
MP_STATIC_ASSERT(sizeof(RtnTable) == (size_t)RTN_TABLE_SLOTS * 8, "RtnTable layout");
/* clang-format on */

/* Where VwGetRtns puts each routine. Which slots it writes follows the level
 * the host passes; a slot the level does not reach is left untouched, and
 * keeps whatever the host put there:
 *   level 0         slots 34 and 35 set to null, and nothing else
 *   levels 1 to 18  also slots 0 to 17: the routines below, 15 and 16 null
 *   levels 19 to 22 also slot 18, VwDoSpecial
 *   levels 23 to 29 also slots 19 to 22 set to null
 *   level 30 and up also slots 23 to 33 set to null: every slot written
 * A host that asks below level 30 clears its table first if it reads the
 * slots the level leaves alone. */
#define RTN_STREAMOPEN    0
#define RTN_STREAMSECTION 1
#define RTN_STREAMREAD    2
#define RTN_STREAMTELL    3
#define RTN_STREAMSEEK    4
#define RTN_GETINFO       5
#define RTN_GETDATA       6
#define RTN_SETDATA       7
#define RTN_LOCALUP       8
#define RTN_LOCALDOWN     9
#define RTN_ALLOCPROC     10
#define RTN_FREEPROC      11
#define RTN_SETUSER       12
#define RTN_SETSORTN      13
#define RTN_STREAMCLOSE   14
#define RTN_DUMMY         17 /* the empty routine, from level 1 */
#define RTN_DOSPECIAL     18 /* from level 19 */

/* Every routine has a function type, VwNameFn, and each export is declared
 * through it, so the module's definitions cannot differ from what a host is
 * given. A host that calls through the routine table casts each slot to the
 * slot's pointer type, VwNameRtn: slot RTN_STREAMREAD to VwStreamReadRtn.
 * Slot 17 holds the empty routine, a plain VwRtn. */

/* What each routine returns. Results are 16-bit statuses unless said:
 *   VwStreamOpen                          STATUS_OK, STATUS_WRONGTYPE or STATUS_NOMEMORY
 *   VwStreamSection, VwStreamRead,
 *   VwStreamTell, VwStreamSeek            always STATUS_OK (0): nothing to report
 *   VwGetInfo                             32-bit: 1 answered, 0 unknown id. The
 *                                         opposite sense of a status: 1 is success
 *   VwDoSpecial                           32-bit: always 0
 *   VwAllocProc                           the proc block, or null: no memory
 *   VwLocalUp                             nothing; the record, or null (no
 *                                         memory), through its out argument
 *   VwGetRtns, VwFreeProc, VwGetData, VwSetData, VwSetUser, VwLocalDown,
 *   VwSetSoRtn, VwStreamClose, the empty routine    nothing
 *
 * VwGetInfo(answer, id) writes, little-endian, exactly this many bytes at
 * the start of `answer` (MACPAINT_INFO_ANSWER_MAX_BYTES serves every id), and
 * nothing for an id outside 1 to 13:
 *   id 1   2 bytes  8            id 7   2 bytes  1518, FILEID_MACPAINT: the
 *   id 2   2 bytes  1136, READING_STATE_BYTES        file type it reads
 *   id 3   2 bytes  0            id 8  12 bytes  build date, "Mmm dd yyyy" and NUL
 *   id 4   2 bytes  400          id 9   9 bytes  build time, "hh:mm:ss" and NUL
 *   id 5   2 bytes  440          id 10  2 bytes  0
 *   id 6   2 bytes  1            id 11  2 bytes  0
 *                                id 12  4 bytes  0x12345678
 *                                id 13  4 bytes  0
 * Ids 1 and 3 to 6 and 10 to 13 are fixed values with no further meaning a
 * host needs; the build stamp of ids 8 and 9 is the commit's time in a
 * release build. */

/* The most bytes VwGetInfo writes for any id: 12, the build date of id 8 and
 * its NUL. An answer buffer of this size serves every id. */
#define MACPAINT_INFO_ANSWER_MAX_BYTES 12

/* Routine table, info answers and the empty routine. */
typedef void VwGetRtnsFn(RtnTable *rtns, uint16_t level);
typedef int32_t VwGetInfoFn(void *answer, uint16_t infoId);
typedef int32_t VwDoSpecialFn(void);
MP_API VwGetRtnsFn VwGetRtns;
MP_API VwGetInfoFn VwGetInfo;
MP_API VwDoSpecialFn VwDoSpecial;
MP_API void SODummy(void);
MP_API void VwGetSectionData(void);   /* the empty routine */
MP_API void VwSetSectionData(void);   /* the empty routine */
MP_API void VwStreamReadRecord(void); /* the empty routine */

typedef VwGetRtnsFn *VwGetRtnsRtn;     /* found by name, not in the table */
typedef VwGetInfoFn *VwGetInfoRtn;     /* slot 5 */
typedef VwDoSpecialFn *VwDoSpecialRtn; /* slot 18, from level 19 */

/* Proc block. VwFreeProc releases the block once: a second VwFreeProc of the
 * same block, or VwLocalDown of the same record twice, is a double release,
 * outside the contract like free() twice. */
typedef ProcBlock *VwAllocProcFn(void);
typedef void VwFreeProcFn(ProcBlock *proc);
typedef void VwGetDataFn(void *resume, ProcBlock *proc);
typedef void VwSetDataFn(const void *resume, ProcBlock *proc);
typedef void VwSetUserFn(uint64_t user1, uint64_t user2, ProcBlock *proc);
MP_API VwAllocProcFn VwAllocProc;
MP_API VwFreeProcFn VwFreeProc;
MP_API VwGetDataFn VwGetData;
MP_API VwSetDataFn VwSetData;
MP_API VwSetUserFn VwSetUser;
typedef VwAllocProcFn *VwAllocProcRtn; /* slot 10 */
typedef VwFreeProcFn *VwFreeProcRtn;   /* slot 11 */
typedef VwGetDataFn *VwGetDataRtn;     /* slot 6 */
typedef VwSetDataFn *VwSetDataRtn;     /* slot 7 */
typedef VwSetUserFn *VwSetUserRtn;     /* slot 12 */

/* Local file record and output routines. VwLocalUp sizes the local buffer
 * from option 112 in KiB, the byte count taken modulo 2^32: a value whose
 * size passes 2^32 bytes wraps (0x400000 asks for none, 0xFFFFFFFF for
 * 4,294,966,272 bytes), and when that allocation fails the host gets a null
 * local file record. */
typedef void VwLocalUpFn(HostFile *hostFile, LocalFile **localOut, ProcBlock *proc);
typedef void VwLocalDownFn(LocalFile *local, HostFile **hostFileOut);
typedef void VwSetSoRtnFn(int16_t id, SoRtn rtn, ProcBlock *proc);
MP_API VwLocalUpFn VwLocalUp;
MP_API VwLocalDownFn VwLocalDown;
MP_API VwSetSoRtnFn VwSetSoRtn;
typedef VwLocalUpFn *VwLocalUpRtn;     /* slot 8 */
typedef VwLocalDownFn *VwLocalDownRtn; /* slot 9 */
typedef VwSetSoRtnFn *VwSetSoRtnRtn;   /* slot 13 */

/* Reading. VwStreamOpen on a proc block whose block buffer is still held
 * takes a new buffer and loses the earlier one; VwFreeProc does not release
 * it, because the block it is handed may be a byte copy. The host closes each
 * document with VwStreamClose before it opens the next.
 *
 * VwStreamRead with lines left delivers one line at least, and BREAK_END
 * after the last. With none left (after BREAK_END, or once a record with
 * linesLeft 0 is restored) it delivers nothing, calls no routine and brings
 * no BREAK_END; such a record restored inside the break routine ends that
 * call after its line, with no BREAK_END either. So a host reads until
 * BREAK_END has come or a call has delivered no line. */
typedef int16_t VwStreamOpenFn(LocalFile *local, uint16_t typeId, void *unused, FilterInfo *info,
                               ProcBlock *proc);
typedef void VwStreamCloseFn(LocalFile *local, ProcBlock *proc);
typedef int16_t VwStreamSectionFn(LocalFile *local, ProcBlock *proc);
typedef int16_t VwStreamReadFn(LocalFile *local, ProcBlock *proc);
typedef int16_t VwStreamTellFn(LocalFile *local, ProcBlock *proc);
typedef int16_t VwStreamSeekFn(LocalFile *local, ProcBlock *proc);
MP_API VwStreamOpenFn VwStreamOpen;
MP_API VwStreamCloseFn VwStreamClose;
MP_API VwStreamSectionFn VwStreamSection;
MP_API VwStreamReadFn VwStreamRead;
MP_API VwStreamTellFn VwStreamTell;
MP_API VwStreamSeekFn VwStreamSeek;
typedef VwStreamOpenFn *VwStreamOpenRtn;       /* slot 0 */
typedef VwStreamCloseFn *VwStreamCloseRtn;     /* slot 14 */
typedef VwStreamSectionFn *VwStreamSectionRtn; /* slot 1 */
typedef VwStreamReadFn *VwStreamReadRtn;       /* slot 2 */
typedef VwStreamTellFn *VwStreamTellRtn;       /* slot 3 */
typedef VwStreamSeekFn *VwStreamSeekRtn;       /* slot 4 */

#ifdef __cplusplus
}
#endif

#endif
