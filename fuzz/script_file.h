// The fuzzed host's file object: bytes in memory behind a host file that
// misbehaves as the script says. The harness hands one to the module and
// drives a second, identical one from the reference reader; both log every
// read and seek so that the two logs can be compared.
#ifndef MACPAINT_FUZZ_SCRIPT_FILE_H
#define MACPAINT_FUZZ_SCRIPT_FILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "macpaint.h"

// How the host answers one read.
struct ReadBehaviour {
    enum Kind : uint8_t {
        Honest,     // up to the count from the file's position
        ShortRead,  // at most `param` bytes, reported honestly
        WrongCount, // honest bytes, but `param` reported as the count
        Fail,       // nothing placed, 0 reported, position unchanged
    } kind = Honest;
    uint32_t param = 0;
};

struct FileOp {
    enum Kind : uint8_t { Read, Seek } kind;
    uint32_t position; // where the file stood (read) or was sent (seek)
    uint32_t arg;      // count asked for (read) or origin (seek)
    uint32_t reported; // count reported (read)
    uint32_t placed;   // bytes written into the buffer (read)
    bool operator==(const FileOp &o) const {
        return kind == o.kind && position == o.position && arg == o.arg && reported == o.reported &&
               placed == o.placed;
    }
};

struct FileScript {
    std::vector<ReadBehaviour> reads; // read i behaves as reads[i]; later ones are honest
    uint32_t ignoredSeeks = 0;        // bit i: seek i leaves the position alone
    bool ignoreLaterSeeks = false;    // seeks from 32 on are ignored
};

struct ScriptFile {
    HostFile host; // first: the module calls the slots with this address
    const uint8_t *data = nullptr;
    size_t size = 0;
    const FileScript *script = nullptr;
    uint32_t position = 0;
    size_t readCount = 0;
    size_t seekCount = 0;
    std::vector<FileOp> ops;
    // Called on every read with the buffer the module passed, before the host
    // writes into it; lets the harness check where the module reads into.
    void (*onRead)(void *context, void *buffer, uint32_t count) = nullptr;
    void *onReadContext = nullptr;

    ScriptFile(const uint8_t *bytes, size_t length, const FileScript *fileScript);

    // The host's own operations, also used by the reference reader.
    uint32_t read(uint8_t *buffer, uint32_t count);
    void seek(uint32_t origin, uint32_t offset);
};

#endif
