// SPDX-License-Identifier: MIT
// The host file over the presented bytes, read and positioned as a host's
// own file is: reads deliver what lies between the position and the end, a
// position past the end delivers nothing, positions count from the start.
#include <cstddef>
#include <cstring>
#include <new>

#include "found.h"

namespace {

struct PresentedFile {
    HostFile file; // first, so that the module's HostFile pointer is ours
    const uint8_t *bytes;
    uint64_t count;
    uint64_t position;
};

static_assert(offsetof(PresentedFile, file) == 0, "the module's HostFile pointer is the PresentedFile");

int32_t readPresented(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered) {
    auto *presented = reinterpret_cast<PresentedFile *>(file);
    uint64_t left = presented->position < presented->count ? presented->count - presented->position : 0;
    uint32_t given = left < count ? static_cast<uint32_t>(left) : count;
    if (given > 0)
        memcpy(buffer, presented->bytes + presented->position, given);
    presented->position += given;
    if (delivered)
        *delivered = given;
    return 0;
}

int32_t seekPresented(HostFile *file, uint32_t origin, uint32_t offset) {
    auto *presented = reinterpret_cast<PresentedFile *>(file);
    if (origin != HOST_SEEK_FROM_START)
        return -1;
    presented->position = offset;
    return 0;
}

} // namespace

const uint8_t *mpfPresentedBytes(const MpfFound *found, uint32_t mode, uint64_t *count) {
    if (!found) {
        if (count)
            *count = 0;
        return nullptr;
    }
    const std::vector<uint8_t> &bytes =
        mode == MPF_PRESENT_AS_FOUND && !found->foundIsStored ? found->asFound : found->asStored;
    if (count)
        *count = bytes.size();
    return bytes.data();
}

HostFile *mpfOpenHostFile(const MpfFound *found, uint32_t mode) {
    if (!found)
        return nullptr;
    auto *presented = new (std::nothrow) PresentedFile{};
    if (!presented)
        return nullptr;
    presented->file.read = readPresented;
    presented->file.seek = seekPresented;
    presented->bytes = mpfPresentedBytes(found, mode, &presented->count);
    return &presented->file;
}

void mpfCloseHostFile(HostFile *file) {
    delete reinterpret_cast<PresentedFile *>(file);
}
