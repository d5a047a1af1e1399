/* SPDX-License-Identifier: MIT */
// A host file over bytes in memory that logs what is asked of it and can
// misbehave as a careless host would: short, empty or oversized counts,
// fewer bytes placed than reported, seeks it ignores. The tests, the fuzz
// harness and the reference reader all use it, so that two files given the
// same habits answer the module and the reference alike.
#ifndef MACPAINT_TESTS_FAKE_HOST_FILE_H
#define MACPAINT_TESTS_FAKE_HOST_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "macpaint.h"

struct FakeHostFile {
    HostFile host; // first: the module calls the slots with this address

    std::vector<uint8_t> data;
    uint32_t position = 0;

    // Every read and seek made, in order.
    struct Op {
        enum Kind { Read, Seek } kind;
        uint32_t position;  // where the file stood (read) or was sent (seek)
        uint32_t count;     // asked for (read) or origin (seek)
        uint32_t delivered; // count reported (read)
        uint32_t placed;    // bytes written into the buffer (read)
        bool operator==(const Op &o) const {
            return kind == o.kind && position == o.position && count == o.count && delivered == o.delivered &&
                   placed == o.placed;
        }
    };
    std::vector<Op> ops;

    // What one read does: place `placed` bytes from the position (never more
    // than an honest host could) and report `reported` as the count.
    struct ReadAnswer {
        uint32_t placed;
        uint32_t reported;
    };
    // How read number `index` (from 0) answers, given the bytes an honest
    // host would place. Unset, every read is honest.
    std::function<ReadAnswer(size_t index, uint32_t honest)> answerRead;
    // Whether seek number `index` (from 0) leaves the position where it was.
    std::function<bool(size_t index)> ignoresSeek;
    // Bytes reported but not placed: left as the buffer held them, or, when
    // set, filled with a pattern, so that buffers that held different bytes
    // (a fresh allocation, say) hand out the same ones.
    bool patternUnplaced = false;
    // Called on every read, before anything is placed in the buffer.
    std::function<void(const void *buffer, uint32_t count)> onRead;

    explicit FakeHostFile(std::vector<uint8_t> bytes = {});
    FakeHostFile(const FakeHostFile &) = delete;
    FakeHostFile &operator=(const FakeHostFile &) = delete;

    size_t reads() const { return readsMade_; }
    size_t seeks() const { return seeksMade_; }

    static FakeHostFile *of(HostFile *host) { return reinterpret_cast<FakeHostFile *>(host); }

    // The operations behind the host's slots.
    uint32_t read(uint8_t *buffer, uint32_t count);
    void seek(uint32_t origin, uint32_t offset);

  private:
    size_t readsMade_ = 0;
    size_t seeksMade_ = 0;
};

// Every read places at most `bytes` and reports what it placed.
std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> placeAtMost(uint32_t bytes);
// Read number `index` places the honest bytes but reports `count`.
std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> misreportRead(size_t index, uint32_t count);
// Read number `index` places nothing, reports 0 and leaves the position.
std::function<FakeHostFile::ReadAnswer(size_t, uint32_t)> failRead(size_t index);

#endif
