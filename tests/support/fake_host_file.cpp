// SPDX-License-Identifier: MIT
#include "fake_host_file.h"

#include <algorithm>
#include <cstring>

namespace {

// The return value is 0 even for a read that delivers nothing; a failure shows only in the
// delivered count.
int32_t fakeRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    *delivered = FakeHostFile::of(host)->read(static_cast<uint8_t *>(buffer), count);
    return 0;
}

int32_t fakeSeek(HostFile *host, uint32_t origin, uint32_t offset) {
    FakeHostFile::of(host)->seek(origin, offset);
    return 0;
}

} // namespace

FakeHostFile::FakeHostFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    host.slot0 = nullptr;
    host.read = fakeRead;
    host.slot2 = nullptr;
    host.seek = fakeSeek;
}

uint32_t FakeHostFile::read(uint8_t *buffer, uint32_t count) {
    if (onRead)
        onRead(buffer, count);
    size_t index = readsMade_++;
    // A seek may leave the position past the end; testing first keeps the unsigned subtraction
    // from wrapping.
    uint32_t available = position < data.size() ? static_cast<uint32_t>(data.size() - position) : 0;
    uint32_t honest = std::min(count, available);
    ReadAnswer answer = answerRead ? answerRead(index, honest) : ReadAnswer{honest, honest};
    // The placed count is capped, so the copy stays within both the data and the caller's buffer.
    // The reported count is passed on uncapped, which is how a test can claim too much.
    uint32_t placed = std::min(answer.placed, honest);
    if (placed)
        memcpy(buffer, data.data() + position, placed);
    uint32_t written = placed;
    if (patternUnplaced) {
        // With 100 bytes placed and 4097 reported for a request of 4096, bytes 100 to 4095 get the
        // pattern. It varies with the read index, so leftovers of different reads can be told
        // apart.
        uint32_t claimed = std::min(answer.reported, count);
        for (uint32_t i = placed; i < claimed; i++)
            buffer[i] = static_cast<uint8_t>(0xA0 ^ i ^ (index + 1));
        written = std::max(placed, claimed);
    }
    ops.push_back({Op::Read, position, count, answer.reported, written});
    // Moves by what was placed, not by what was reported, so a false count does not shift later
    // reads.
    position += placed;
    return answer.reported;
}

// Only seeks from the start are modelled; the module makes no other kind.
void FakeHostFile::seek(uint32_t origin, uint32_t offset) {
    // Logged before the decision below, so ignored seeks appear in the log too.
    ops.push_back({Op::Seek, offset, origin, 0, 0});
    size_t index = seeksMade_++;
    if (origin != HOST_SEEK_FROM_START || (ignoresSeek && ignoresSeek(index)))
        return;
    position = offset;
}

std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> placeAtMost(uint32_t bytes) {
    return [bytes](size_t, uint32_t honest) {
        uint32_t placed = std::min(honest, bytes);
        return FakeHostFile::ReadAnswer{placed, placed};
    };
}

// Only the reported count is false; the honest bytes are still placed and the position moves past
// them.
std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> misreportRead(size_t index, uint32_t count) {
    return [index, count](size_t read, uint32_t honest) {
        return FakeHostFile::ReadAnswer{honest, read == index ? count : honest};
    };
}

// Nothing is placed, so the position stays and the next read can deliver the same bytes.
std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> failRead(size_t index) {
    return [index](size_t read, uint32_t honest) {
        return read == index ? FakeHostFile::ReadAnswer{0, 0} : FakeHostFile::ReadAnswer{honest, honest};
    };
}
