#include "host_script.h"

uint16_t HostScript::u16() {
    uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
}

uint32_t HostScript::u32() {
    uint32_t low = u16();
    return low | uint32_t{u16()} << 16;
}

uint64_t HostScript::u64() {
    uint64_t low = u32();
    return low | uint64_t{u32()} << 32;
}

FuzzInput splitInput(const uint8_t *data, size_t size) {
    size_t scriptBytes = 0;
    if (size >= 2) {
        scriptBytes = data[size - 2] | size_t{data[size - 1]} << 8;
        size -= 2;
        if (scriptBytes > size)
            scriptBytes = size;
    }
    size_t fileBytes = size - scriptBytes;
    FuzzInput input{data, fileBytes, {}};
    input.script.bytes = data + fileBytes;
    input.script.size = scriptBytes;
    return input;
}

void FileFaults::applyTo(FakeHostFile &file) const {
    std::vector<ReadFault> faults = reads;
    file.answerRead = [faults](size_t index, uint32_t honest) {
        ReadFault fault = index < faults.size() ? faults[index] : ReadFault{};
        switch (fault.kind) {
        case ReadFault::ShortRead: {
            uint32_t placed = honest < fault.param ? honest : fault.param;
            return FakeHostFile::ReadAnswer{placed, placed};
        }
        case ReadFault::WrongCount:
            return FakeHostFile::ReadAnswer{honest, fault.param};
        case ReadFault::Fail:
            return FakeHostFile::ReadAnswer{0, 0};
        default:
            return FakeHostFile::ReadAnswer{honest, honest};
        }
    };
    uint32_t mask = ignoredSeeks;
    bool later = ignoreLaterSeeks;
    file.ignoresSeek = [mask, later](size_t index) { return index < 32 ? (mask >> index) & 1 : later; };
    file.patternUnplaced = true;
}

// One head byte: bit 7 ignores the seeks from 32 on, bit 6 is followed by a
// mask of ignored seeks, bit 5 lets the input run long, and the low four bits
// count the read faults that follow, each a kind byte and a 16-bit count.
// Counts below 256 pick one of the counts a host gets wrong most often.
ScriptHead readScriptHead(HostScript &script) {
    ScriptHead head;
    uint8_t bits = script.byte();
    head.faults.ignoreLaterSeeks = bits & 0x80;
    head.longRun = bits & 0x20;
    static const uint32_t kCounts[] = {0,      1,      4095, 4096, 4097, 65535, 65536 + 100, 0xFFFFFFFFu,
                                       0x8000, 0xFFFF, 100,  512,  904,  2048,  65536,       0x10000 + 4096};
    for (int n = bits & 15; n > 0; n--) {
        ReadFault fault;
        fault.kind = static_cast<ReadFault::Kind>(script.byte() % 4);
        uint16_t param = script.u16();
        fault.param = param < 0x100 ? kCounts[param % 16] : param;
        head.faults.reads.push_back(fault);
    }
    head.faults.ignoredSeeks = (bits & 0x40) ? script.u32() : 0;
    return head;
}
