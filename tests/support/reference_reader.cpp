// SPDX-License-Identifier: MIT
#include "reference_reader.h"

#include <cstring>

namespace {

constexpr int32_t kBlock = 4096;
constexpr int32_t kLowestLeft = -32768; // the reader's 16-bit field stops here

// A fetch past the end stores 0xFF.
uint8_t stored(int fetched) {
    return fetched < 0 ? 0xFF : static_cast<uint8_t>(fetched);
}

} // namespace

void ReferenceReader::reset() {
    held = false;
    count = 0;
    end = 0;
    left = 0;
    at = 0;
}

// The first fetch reads block 0. The headers: 65 bytes, the byte at offset 65
// ('P' there means a 128-byte MacBinary header follows), and the rest of the
// 512-byte MacPaint header.
void ReferenceReader::open() {
    reset();
    held = true;
    count = kBlock;
    for (int i = 0; i < 65; i++)
        fetch();
    if (fetch() == 'P')
        for (int i = 0; i < 128; i++)
            fetch();
    for (int i = 0; i < 512 - 66; i++)
        fetch();
}

void ReferenceReader::close() {
    uint32_t now = position();
    reset();
    end = now + kBlock;
}

uint32_t ReferenceReader::position() const {
    return end - kBlock + static_cast<uint32_t>(count - left);
}

void ReferenceReader::readBlock() {
    end += kBlock;
    uint32_t reported = 0;
    file->host.read(&file->host, block, kBlock, &reported);
    // A host that reports more than it was asked for is taken at 4096.
    count = reported > uint32_t{kBlock} ? kBlock : static_cast<int32_t>(reported);
}

int ReferenceReader::fetchPastBlock() {
    if (left > kLowestLeft)
        left--;
    // Only a full block is followed by another read.
    if (count < kBlock)
        return -1;
    readBlock();
    if (count == 0)
        return -1;
    left = count - 1;
    at = 1;
    return block[0];
}

// Inside the buffered block nothing is read, but the host file is still sent
// to the block's end, where the next read expects it.
void ReferenceReader::seek(uint32_t target) {
    if (!held)
        return;
    uint32_t start = end - kBlock;
    if (start <= target && target < start + static_cast<uint32_t>(count)) {
        at = target - start;
        left = count - static_cast<int32_t>(at);
        file->host.seek(&file->host, HOST_SEEK_FROM_START, end);
        return;
    }
    end = target - target % kBlock;
    file->host.seek(&file->host, HOST_SEEK_FROM_START, end);
    readBlock();
    at = target - (end - kBlock);
    left = count - static_cast<int32_t>(at);
}

// Runs until the line holds 72 bytes; the last run is decoded whole (every
// byte it names is fetched) and what passes the line's end is dropped.
int ReferenceReader::decodeLine(uint8_t line[72]) {
    int written = 0;
    while (written < 72) {
        int c = fetch();
        if (c >= 0x00 && c <= 0x7F) {
            for (int i = 0; i < c + 1; i++, written++) {
                uint8_t b = stored(fetch());
                if (written < 72)
                    line[written] = b;
            }
            continue;
        }
        int copies;
        if (c < 0)
            copies = 258; // no count byte left
        else if (c == 0x80)
            copies = 129;
        else
            copies = 257 - c;
        uint8_t value = stored(fetch());
        memset(line + written, value, static_cast<size_t>(copies < 72 - written ? copies : 72 - written));
        written += copies;
    }
    return written;
}
