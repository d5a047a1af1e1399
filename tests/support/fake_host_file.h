// A host file over bytes in memory that counts what the module asks of it
// and can misbehave as a careless host would.
#ifndef MACPAINT_TESTS_FAKE_HOST_FILE_H
#define MACPAINT_TESTS_FAKE_HOST_FILE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "macpaint.h"

struct FakeHostFile {
    HostFile host; // first: the module calls the slots with this address

    std::vector<uint8_t> data;
    uint32_t position = 0;

    // Every read and seek the module made, in order.
    struct Op {
        enum Kind { Read, Seek } kind;
        uint32_t position; // where the file stood (read) or was sent (seek)
        uint32_t count;    // asked for (read) or origin (seek)
        uint32_t delivered;
    };
    std::vector<Op> ops;

    // Misbehaviour. `deliver` may replace the count reported for a read
    // (arguments: read number from 0, bytes honestly delivered); the bytes
    // placed and the position moved stay honest unless `shortRead` is set.
    std::function<uint32_t(size_t readIndex, uint32_t honest)> deliver;
    uint32_t shortRead = 0;   // when non-zero, place at most this many bytes per read
    bool ignoreSeeks = false; // seeks leave the position where it was

    explicit FakeHostFile(std::vector<uint8_t> bytes = {});
    FakeHostFile(const FakeHostFile &) = delete;
    FakeHostFile &operator=(const FakeHostFile &) = delete;

    size_t reads() const;
    size_t seeks() const;

    static FakeHostFile *of(HostFile *host) { return reinterpret_cast<FakeHostFile *>(host); }
};

#endif
