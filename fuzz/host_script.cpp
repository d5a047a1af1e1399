// SPDX-License-Identifier: MIT
#include "host_script.h"

// Cuts a fuzz input into its file and script, joins the two again, and decodes the script. A
// script is read through one cursor, `at`, so the order of reads is the format: readScriptHead()
// comes first, then readOperation() until the script is done. Numbers are little-endian, and the
// low part is read in a statement of its own because C++ leaves the order of the operands of |
// open.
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

// The result points into `data`, which must outlive it. An input under two bytes is all file. A
// length too large is cut: ten bytes ending in FF FF give an eight-byte script and an empty file.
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

std::vector<uint8_t> joinInput(const std::vector<uint8_t> &file, const std::vector<uint8_t> &script) {
    // The length field has 16 bits. A joined input has at least two bytes, so an empty result can
    // only mean refusal.
    if (script.size() > kMaxScriptBytes)
        return {};
    std::vector<uint8_t> out;
    out.reserve(file.size() + script.size() + 2);
    out.insert(out.end(), file.begin(), file.end());
    out.insert(out.end(), script.begin(), script.end());
    out.push_back(static_cast<uint8_t>(script.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(script.size() >> 8));
    return out;
}

void FileFaults::applyTo(FakeHostFile &file) const {
    // The lambdas hold copies, so they stay valid after this object is gone.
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
    // The bound on `index` also keeps the shift within the mask's 32 bits.
    file.ignoresSeek = [mask, later](size_t index) { return index < 32 ? (mask >> index) & 1 : later; };
    file.patternUnplaced = true;
}

ScriptHead readScriptHead(HostScript &script) {
    ScriptHead head;
    uint8_t bits = script.byte();
    head.faults.ignoreLaterSeeks = bits & kHeadLaterSeeks;
    head.lineCap = (bits & kHeadLongRun) ? kLongLineCap : kLineCap;
    static const uint32_t kCounts[kFaultCounts] = {
        0,      1,      4095, 4096, 4097, 65535, 65536 + 100, 0xFFFFFFFFu,
        0x8000, 0xFFFF, 100,  512,  904,  2048,  65536,       0x10000 + 4096};
    for (int n = bits & kHeadFaultCountMask; n > 0; n--) {
        ReadFault fault;
        fault.kind = static_cast<ReadFault::Kind>(script.byte() % ReadFault::kKinds);
        uint16_t param = script.u16();
        // 0x0017 picks entry 23 % 16 = 7, which is 0xFFFFFFFF; 0x0100 and above stand for
        // themselves.
        fault.param = param < 0x100 ? kCounts[param % kFaultCounts] : param;
        head.faults.reads.push_back(fault);
    }
    head.faults.ignoredSeeks = (bits & kHeadSeekMask) ? script.u32() : 0;
    return head;
}

// Must agree with what each row of the operation table reads, since operands beyond this size read
// as 0.
size_t operandBytes(ScriptOp op, uint8_t arg) {
    switch (op) {
    case kOpSetData:
        return 8;
    case kOpSetUser:
        return 16;
    case kOpSetSoRtn:
        return namesCalledRoutine(arg) ? 0 : 2;
    case kOpOpen:
        return (arg & kArgTypeId) ? 2 : 0;
    default:
        return 0;
    }
}

ScriptOperation readOperation(HostScript &script) {
    ScriptOperation operation{};
    operation.offset = script.at;
    operation.op = static_cast<ScriptOp>(script.byte() % kScriptOpCount);
    operation.arg = script.byte();
    size_t want = operandBytes(operation.op, operation.arg);
    // `at` never passes `size`, so the subtraction cannot wrap. With three bytes left, a
    // kOpSetData gets those three and reads five zeros.
    size_t have = script.size - script.at < want ? script.size - script.at : want;
    operation.operands.bytes = script.bytes + script.at;
    operation.operands.size = have;
    script.at += have;
    // The operands' reader has its own flag, so a shortage is recorded on the script here.
    script.overran = script.overran || have < want;
    return operation;
}
