/*
 * Decodes packed 72-byte lines from a host file read in 4096-byte blocks. refDecodeLine pulls
 * bytes through fetch, which calls readBlock once a full block is used up; position is computed
 * from end, count and left, not stored. open must come before the first fetch or seek: after reset
 * alone, fetch finds no byte and seek does nothing.
 */
#include "reference_decoder.h"

#include <cstring>

namespace {

constexpr int32_t kBlock = 4096;
constexpr int32_t kLowestLeft = -32768; // the reader's 16-bit field stops here

uint8_t stored(int fetched) {
    return fetched < 0 ? 0xFF : static_cast<uint8_t>(fetched);
}

} // namespace

void RefReader::reset() {
    held = false;
    count = 0;
    end = 0;
    left = 0;
    at = 0;
}

void RefReader::open() {
    reset();
    held = true;
    count = kBlock;
}

void RefReader::close() {
    uint32_t now = position();
    reset();
    // With count and left zero, the added block makes position() return the saved offset.
    end = now + kBlock;
}

uint32_t RefReader::position() const {
    return end - kBlock + static_cast<uint32_t>(count - left);
}

void RefReader::readBlock() {
    end += kBlock;
    uint32_t reported = file->read(block, kBlock);
    // A host that reports more than it was asked for is taken at 4096.
    count = reported > uint32_t{kBlock} ? kBlock : static_cast<int32_t>(reported);
}

int RefReader::fetch() {
    if (left > 0) {
        left--;
        return block[at++];
    }
    // A fetch past the end still moves position() on by one, until left reaches its floor.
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

void RefReader::seek(uint32_t target) {
    if (!held)
        return;
    uint32_t start = end - kBlock;
    if (start <= target && target < start + static_cast<uint32_t>(count)) {
        at = target - start;
        left = count - static_cast<int32_t>(at);
        file->seek(0, end);
        return;
    }
    end = target - target % kBlock;
    file->seek(0, end);
    readBlock();
    at = target - (end - kBlock);
    // Negative past a short block: target 5000 with 100 bytes read gives at 904, left -804,
    // position() 5000.
    left = count - static_cast<int32_t>(at);
}

void refDecodeLine(RefReader &reader, uint8_t line[72]) {
    // The last packet starts at byte 71 at most and adds up to 258; anything beyond 72 is dropped,
    // not carried over.
    uint8_t out[72 + 258];
    int written = 0;
    while (written < 72) {
        int c = reader.fetch();
        if (c >= 0x00 && c <= 0x7F) {
            for (int i = 0; i < c + 1; i++)
                out[written++] = stored(reader.fetch());
            continue;
        }
        int copies;
        if (c < 0)
            copies = 258; // no count byte left
        else if (c == 0x80)
            copies = 129;
        else
            copies = 257 - c;
        uint8_t value = stored(reader.fetch());
        for (int i = 0; i < copies; i++)
            out[written++] = value;
    }
    memcpy(line, out, 72);
}
