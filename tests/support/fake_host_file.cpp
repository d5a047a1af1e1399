#include "fake_host_file.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t fakeRead(HostFile *host, void *buffer, uint32_t count, uint32_t *delivered) {
    FakeHostFile *file = FakeHostFile::of(host);
    uint32_t available =
        file->position < file->data.size() ? static_cast<uint32_t>(file->data.size() - file->position) : 0;
    uint32_t honest = std::min(count, available);
    if (file->shortRead)
        honest = std::min(honest, file->shortRead);
    if (honest)
        memcpy(buffer, file->data.data() + file->position, honest);
    uint32_t reported = file->deliver ? file->deliver(file->reads(), honest) : honest;
    file->ops.push_back({FakeHostFile::Op::Read, file->position, count, reported});
    file->position += honest;
    *delivered = reported;
    return 0;
}

int32_t fakeSeek(HostFile *host, uint32_t origin, uint32_t offset) {
    FakeHostFile *file = FakeHostFile::of(host);
    file->ops.push_back({FakeHostFile::Op::Seek, offset, origin, 0});
    if (!file->ignoreSeeks)
        file->position = offset;
    return 0;
}

} // namespace

FakeHostFile::FakeHostFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    host.slot0 = nullptr;
    host.read = fakeRead;
    host.slot2 = nullptr;
    host.seek = fakeSeek;
}

size_t FakeHostFile::reads() const {
    return std::count_if(ops.begin(), ops.end(), [](const Op &op) { return op.kind == Op::Read; });
}

size_t FakeHostFile::seeks() const {
    return std::count_if(ops.begin(), ops.end(), [](const Op &op) { return op.kind == Op::Seek; });
}
