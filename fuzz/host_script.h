// The script reader. A fuzz input is a MacPaint file followed by a host
// script, with the script's length in the input's last two bytes. The script
// is read a byte at a time by every part of the harness, in the order the
// host acts; past its end every byte reads as 0.
#ifndef MACPAINT_FUZZ_HOST_SCRIPT_H
#define MACPAINT_FUZZ_HOST_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_host_file.h"

struct HostScript {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t at = 0;

    uint8_t byte() { return at < size ? bytes[at++] : 0; }
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    bool done() const { return at >= size; }
};

// A fuzz input split into the file and the script.
struct FuzzInput {
    const uint8_t *file;
    size_t fileBytes;
    HostScript script;
};
FuzzInput splitInput(const uint8_t *data, size_t size);

// How the host's file answers one read.
struct ReadFault {
    enum Kind : uint8_t {
        Honest,     // up to the count from the file's position
        ShortRead,  // at most `param` bytes, reported honestly
        WrongCount, // honest bytes, but `param` reported as the count
        Fail,       // nothing placed, 0 reported, position unchanged
    } kind = Honest;
    uint32_t param = 0;
};

// How the host's file misbehaves over a whole input.
struct FileFaults {
    std::vector<ReadFault> reads;  // read i behaves as reads[i]; later ones are honest
    uint32_t ignoredSeeks = 0;     // bit i: seek i leaves the position alone
    bool ignoreLaterSeeks = false; // seeks from 32 on are ignored

    // Gives a fake host file these habits. The module's file and the
    // reference's get the same ones, so that both answer alike.
    void applyTo(FakeHostFile &file) const;
};

// The script's head: the file's faults, and whether the input may run far
// past the end of the data.
struct ScriptHead {
    FileFaults faults;
    bool longRun = false;
};
ScriptHead readScriptHead(HostScript &script);

#endif
