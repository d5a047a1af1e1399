// SPDX-License-Identifier: MIT
// The block reader's arithmetic: which host reads and seeks each fetch, tell
// and seek makes, on files around the block size and past their end.
#include <gtest/gtest.h>

#include <cstring>

#include "block_reader.h"
#include "test_bytes.h"

namespace {

// File bytes that differ from their neighbours and from the same offset in
// other blocks, with no 'P' at offset 65.
Bytes fileBytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(i * 13 + i / 4096 * 101 + 1);
    if (size > 65 && bytes[65] == 'P')
        bytes[65] = 0;
    return bytes;
}

// One open document read byte by byte, as the header skip and decoder do.
struct Reader {
    RecordingHost host;
    explicit Reader(Bytes bytes) : host(std::move(bytes)) {}

    bool open() { return host.setUp() && host.open() == STATUS_OK; }
    BlockReader &fields() { return host.proc->state.reader; }
    const Bytes &data() const { return host.file.data; }

    int fetch() {
        FetchCursor cursor = loadCursor(&fields());
        int value = fetchByte(host.local, &fields(), cursor);
        storeCursor(&fields(), cursor);
        return value;
    }
    // What a fetch at this file offset must yield.
    int want(uint32_t offset) const { return offset < data().size() ? data()[offset] : FETCH_END; }

    uint32_t tell() { return host.tell().savedPos; }
    void seek(uint32_t target) {
        ResumeRecord rec = host.resume();
        rec.savedPos = target;
        host.restore(rec);
    }
    void skipTo(uint32_t offset) {
        while (tell() < offset)
            fetch();
    }
    size_t reads() const { return host.file.reads(); }
    size_t seeks() const { return host.file.seeks(); }
    const FakeHostFile::Op &lastOp() const { return host.file.ops.back(); }
};

TEST(BlockReader, OpenLeavesTheReaderBehindTheHeadersWhateverTheLength) {
    struct Case {
        size_t size;
        bool pAt65;
        uint32_t position;
    };
    const Case cases[] = {{0, false, 512},   {65, false, 512},   {511, false, 512},
                          {512, false, 512}, {4096, false, 512}, {4096 + 904, false, 512},
                          {66, true, 640},   {511, true, 640},   {4096, true, 640}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes" << (c.pAt65 ? ", 'P' at 65" : ""));
        Bytes bytes = fileBytes(c.size);
        if (c.pAt65)
            bytes[65] = 'P';
        Reader reader(bytes);
        ASSERT_TRUE(reader.open());
        EXPECT_EQ(reader.tell(), c.position);
        // One read from the file's start, asking for a whole block.
        ASSERT_EQ(reader.host.file.ops.size(), 1u);
        EXPECT_EQ(reader.lastOp().kind, FakeHostFile::Op::Read);
        EXPECT_EQ(reader.lastOp().position, 0u);
        EXPECT_EQ(reader.lastOp().count, 4096u);
        EXPECT_EQ(reader.fetch(), reader.want(c.position));
        EXPECT_EQ(reader.reads(), 1u) << "only a full block is followed by another read";
    }
}

TEST(BlockReader, AFileOfOneBlockEndsWithOneEmptyRead) {
    Reader reader(fileBytes(4096));
    ASSERT_TRUE(reader.open());
    for (uint32_t offset = 512; offset < 4096; offset++)
        ASSERT_EQ(reader.fetch(), reader.want(offset)) << "offset " << offset;
    EXPECT_EQ(reader.reads(), 1u);

    EXPECT_EQ(reader.fetch(), FETCH_END);
    ASSERT_EQ(reader.reads(), 2u);
    EXPECT_EQ(reader.lastOp().position, 4096u);
    EXPECT_EQ(reader.lastOp().delivered, 0u);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(reader.fetch(), FETCH_END);
    EXPECT_EQ(reader.reads(), 2u);
    EXPECT_EQ(reader.tell(), 4096u + 11);

    // The buffer is still held, so a seek acts after the empty read.
    reader.seek(1000);
    EXPECT_EQ(reader.host.file.ops[2].kind, FakeHostFile::Op::Seek);
    EXPECT_EQ(reader.host.file.ops[2].position, 0u);
    EXPECT_EQ(reader.reads(), 3u);
    EXPECT_EQ(reader.fetch(), reader.want(1000));
}

TEST(BlockReader, AShortLastBlockIsReadOnceAndCountsFetchesPastTheEnd) {
    Reader reader(fileBytes(4096 + 904));
    ASSERT_TRUE(reader.open());
    for (uint32_t offset = 512; offset < 5000; offset++)
        ASSERT_EQ(reader.fetch(), reader.want(offset)) << "offset " << offset;
    ASSERT_EQ(reader.reads(), 2u);
    EXPECT_EQ(reader.lastOp().position, 4096u);
    EXPECT_EQ(reader.lastOp().delivered, 904u);
    for (uint32_t k = 1; k <= 5; k++) {
        EXPECT_EQ(reader.fetch(), FETCH_END);
        EXPECT_EQ(reader.tell(), 5000u + k);
    }
    EXPECT_EQ(reader.reads(), 2u);

    // Inside the buffered block: no read, the host file back at windowEnd.
    reader.seek(4500);
    EXPECT_EQ(reader.reads(), 2u);
    EXPECT_EQ(reader.lastOp().kind, FakeHostFile::Op::Seek);
    EXPECT_EQ(reader.lastOp().position, 8192u);
    EXPECT_EQ(reader.host.file.position, 8192u);
    EXPECT_EQ(reader.fields().nextByte, reader.fields().bufferBase + 404);
    EXPECT_EQ(reader.fields().bytesLeft, 904 - 404);
    EXPECT_EQ(reader.tell(), 4500u);
    EXPECT_EQ(reader.fetch(), reader.want(4500));

    // Outside it: the host file to the block start, one read.
    size_t seeks = reader.seeks();
    reader.seek(100);
    EXPECT_EQ(reader.seeks(), seeks + 1);
    EXPECT_EQ(reader.host.file.ops.end()[-2].position, 0u);
    EXPECT_EQ(reader.reads(), 3u);
    EXPECT_EQ(reader.fields().windowEnd, 4096u);
    EXPECT_EQ(reader.fields().nextByte, reader.fields().bufferBase + 100);
    EXPECT_EQ(reader.fields().bytesLeft, 4096 - 100);
    for (uint32_t offset = 100; offset < 5010; offset++)
        ASSERT_EQ(reader.fetch(), reader.want(offset)) << "offset " << offset;
}

TEST(BlockReader, ASeekOutsideTheBlockReadsTheTargetsBlock) {
    Reader reader(fileBytes(3 * 4096 + 100));
    ASSERT_TRUE(reader.open());
    reader.seek(2 * 4096 + 1808);
    ASSERT_EQ(reader.host.file.ops.size(), 3u);
    EXPECT_EQ(reader.host.file.ops[1].kind, FakeHostFile::Op::Seek);
    EXPECT_EQ(reader.host.file.ops[1].position, 2u * 4096);
    EXPECT_EQ(reader.host.file.ops[1].count, 0u) << "seeks are from the file's start";
    EXPECT_EQ(reader.host.file.ops[2].kind, FakeHostFile::Op::Read);
    EXPECT_EQ(reader.fields().windowEnd, 3u * 4096);
    EXPECT_EQ(reader.fields().nextByte, reader.fields().bufferBase + 1808);
    EXPECT_EQ(reader.fields().bytesLeft, reader.fields().blockCount - 1808);
    EXPECT_EQ(reader.fetch(), reader.want(2 * 4096 + 1808));
}

TEST(BlockReader, ASeekPastTheDataOfAShortBlockYieldsTheEndAtOnce) {
    Reader reader(fileBytes(4096 + 904));
    ASSERT_TRUE(reader.open());
    reader.skipTo(4200);
    reader.seek(5100);
    EXPECT_LE(reader.fields().bytesLeft, 0);
    EXPECT_EQ(reader.tell(), 5100u);
    EXPECT_EQ(reader.fetch(), FETCH_END);
    EXPECT_EQ(reader.tell(), 5101u);
}

// A seek whose read delivers nothing must not hand out the earlier block's
// bytes; and a seek back afterwards resumes at the target.
TEST(BlockReader, AfterAnEmptySeekReadTheNextFetchIsTheEnd) {
    Reader reader(fileBytes(4096 + 904));
    ASSERT_TRUE(reader.open());
    reader.skipTo(4200);
    reader.seek(9000);
    EXPECT_EQ(reader.lastOp().kind, FakeHostFile::Op::Read);
    EXPECT_EQ(reader.lastOp().delivered, 0u);
    EXPECT_EQ(reader.tell(), 9000u);
    for (int k = 0; k < 1000; k++)
        ASSERT_EQ(reader.fetch(), FETCH_END) << "fetch " << k;

    reader.seek(4200);
    EXPECT_EQ(reader.fetch(), reader.want(4200));
}

// Recording a position and going straight back to it changes nothing that
// the fetches yield, wherever the reader stands: inside a block, on a block
// edge, at the data end, past it, after an empty read.
TEST(BlockReader, TellThenSeekLeavesEveryFetchUnchanged) {
    struct Case {
        size_t size;
        uint32_t stop;
    };
    const Case cases[] = {{5000, 512},  {5000, 4095}, {5000, 4096}, {5000, 4097}, {5000, 4999}, {5000, 5000},
                          {5000, 5003}, {4096, 4095}, {4096, 4096}, {4096, 4100}, {8192, 8192}, {0, 515}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, stop at " << c.stop);
        Reader straight(fileBytes(c.size));
        Reader stopped(fileBytes(c.size));
        ASSERT_TRUE(straight.open());
        ASSERT_TRUE(stopped.open());
        stopped.skipTo(c.stop);
        ASSERT_EQ(stopped.tell(), c.stop);
        stopped.seek(c.stop);
        straight.skipTo(c.stop);
        for (uint32_t offset = c.stop; offset < c.stop + 9000; offset++)
            ASSERT_EQ(stopped.fetch(), straight.fetch()) << "offset " << offset;
        EXPECT_EQ(stopped.tell(), straight.tell());
    }
}

TEST(BlockReader, TellWritesSavedPosOnly) {
    Reader reader(fileBytes(5000));
    ASSERT_TRUE(reader.open());
    reader.skipTo(4321);
    const uint8_t record[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0x34, 0x12, 0xCD, 0xAB};
    VwSetData(record, reader.host.proc);
    ProcBlock before;
    memcpy(&before, reader.host.proc, sizeof before);

    EXPECT_EQ(VwStreamTell(reader.host.local, reader.host.proc), STATUS_OK);

    uint8_t after[8];
    VwGetData(after, reader.host.proc);
    EXPECT_EQ(hex(Bytes{0xE1, 0x10, 0, 0, 0x34, 0x12, 0xCD, 0xAB}), hex(after, 8));
    EXPECT_EQ(0, memcmp(reinterpret_cast<const uint8_t *>(&before) + 4,
                        reinterpret_cast<const uint8_t *>(reader.host.proc) + 4, sizeof before - 4));
}

// Fetching on far past the end: always the end, no read, and the reader
// never turns round into its buffer.
TEST(BlockReader, FetchesFarPastTheEndKeepYieldingTheEnd) {
    Reader reader(fileBytes(600));
    ASSERT_TRUE(reader.open());
    reader.skipTo(600);
    uint32_t last = reader.tell();
    for (int k = 0; k < 70000; k++) {
        ASSERT_EQ(reader.fetch(), FETCH_END) << "fetch " << k;
        ASSERT_LE(reader.fields().bytesLeft, 0);
        uint32_t now = reader.tell();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(reader.reads(), 1u);
    reader.seek(550);
    EXPECT_EQ(reader.fetch(), reader.want(550));
}

// A host that reports more than it was asked for cannot push the reader past
// its buffer: the count is taken as a full block.
TEST(BlockReader, ADeliveredCountAbove4096IsAFullBlock) {
    for (uint32_t reported : {4097u, 0x8000u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << "reported " << reported);
        Reader reader(fileBytes(4096 + 300));
        reader.host.file.answerRead = misreportRead(0, reported);
        ASSERT_TRUE(reader.open());
        EXPECT_EQ(reader.fields().blockCount, 4096);
        for (uint32_t offset = 512; offset < 4096 + 310; offset++)
            ASSERT_EQ(reader.fetch(), reader.want(offset)) << "offset " << offset;
        EXPECT_EQ(reader.reads(), 2u);
    }
}

// Positions wrap modulo 2^32: a target at the very top of the range reads
// the last block of the range, finds nothing there, and tells the target.
TEST(BlockReader, ASeekToTheTopOfThePositionRangeWraps) {
    Reader reader(fileBytes(5000));
    ASSERT_TRUE(reader.open());
    reader.seek(0xFFFFFFFFu);
    EXPECT_EQ(reader.host.file.ops.end()[-2].position, 0xFFFFF000u);
    EXPECT_EQ(reader.tell(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.fetch(), FETCH_END);
    EXPECT_EQ(reader.tell(), 0u);
    reader.seek(600);
    EXPECT_EQ(reader.fetch(), reader.want(600));
}

// With no buffer held (never opened, or opened and closed) a seek does
// nothing at all: no field changes and the host file is not called.
TEST(BlockReader, ASeekWithoutABufferDoesNothing) {
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "after close" : "never opened");
        Reader reader(fileBytes(5000));
        ASSERT_TRUE(reader.host.setUp());
        if (opened) {
            ASSERT_EQ(reader.host.open(), STATUS_OK);
            reader.host.close();
        }
        ResumeRecord rec{100, 7, 0};
        VwSetData(&rec, reader.host.proc);
        size_t ops = reader.host.file.ops.size();
        ReadingState before;
        memcpy(&before, &reader.host.proc->state, sizeof before);
        EXPECT_EQ(VwStreamSeek(reader.host.local, reader.host.proc), STATUS_OK);
        EXPECT_EQ(0, memcmp(&before, &reader.host.proc->state, sizeof before));
        EXPECT_EQ(reader.host.file.ops.size(), ops);
    }
}

} // namespace
