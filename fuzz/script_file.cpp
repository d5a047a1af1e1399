/*
 * Plays a file held in memory whose reads and seeks follow a script. The slot functions cast the
 * host pointer back to its ScriptFile and forward to the same read and seek the reference reader
 * calls directly, so both routes are scripted and logged alike; only the slot route runs onRead.
 */
#include "script_file.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t scriptRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    ScriptFile *file = reinterpret_cast<ScriptFile *>(host);
    if (file->onRead)
        file->onRead(file->onReadContext, buffer, count);
    *delivered = file->read(static_cast<uint8_t *>(buffer), count);
    // A scripted failure returns 0 too and shows only as nothing delivered.
    return 0;
}

int32_t scriptSeek(HostFile *host, uint32_t origin, uint32_t offset) {
    reinterpret_cast<ScriptFile *>(host)->seek(origin, offset);
    return 0;
}

} // namespace

// Bytes and script are kept as pointers, so both must outlive the object; script must not be null.
ScriptFile::ScriptFile(const uint8_t *bytes, size_t length, const FileScript *fileScript)
    : data(bytes), size(length), script(fileScript) {
    host.slot0 = nullptr;
    host.read = scriptRead;
    host.slot2 = nullptr;
    host.seek = scriptSeek;
}

uint32_t ScriptFile::read(uint8_t *buffer, uint32_t count) {
    ReadBehaviour behaviour;
    if (readCount < script->reads.size())
        behaviour = script->reads[readCount];
    readCount++;
    uint32_t available = position < size ? static_cast<uint32_t>(size - position) : 0;
    uint32_t placed = std::min(count, available);
    uint32_t reported = placed;
    switch (behaviour.kind) {
    case ReadBehaviour::Honest:
        break;
    case ReadBehaviour::ShortRead:
        placed = reported = std::min(placed, behaviour.param);
        break;
    case ReadBehaviour::WrongCount:
        reported = behaviour.param;
        break;
    case ReadBehaviour::Fail:
        placed = reported = 0;
        break;
    }
    if (placed)
        memcpy(buffer, data + position, placed);
    // A host that reports more than it placed has filled the rest of what it
    // claims with something; make that something deterministic.
    uint32_t claimed = std::min(reported, count);
    for (uint32_t i = placed; i < claimed; i++)
        buffer[i] = static_cast<uint8_t>(0xA0 ^ i ^ readCount);
    ops.push_back({FileOp::Read, position, count, reported, std::max(placed, claimed)});
    // Advances by bytes placed, not reported: with 10 left and WrongCount 20, ten real and ten
    // filler bytes land, but position moves 10.
    position += placed;
    return reported;
}

void ScriptFile::seek(uint32_t origin, uint32_t offset) {
    ops.push_back({FileOp::Seek, offset, origin, 0, 0});
    // A seek with another origin uses up a script index too.
    size_t index = seekCount++;
    if (origin != HOST_SEEK_FROM_START)
        return;
    // The test against 32 keeps the shift within the 32-bit mask.
    bool ignored = index < 32 ? (script->ignoredSeeks >> index) & 1 : script->ignoreLaterSeeks;
    if (!ignored)
        position = offset;
}
