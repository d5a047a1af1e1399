// SPDX-License-Identifier: MIT
// libFuzzer target over the finder: any bytes, whole and as a prefix still
// arriving, then every presented byte read through the host file. The
// sanitizers catch a read out of bounds; the checks catch a record that
// contradicts what is presented.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "macpaint_finder.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

void readAll(const MpfFound *found, uint32_t mode) {
    uint64_t count = 0;
    const uint8_t *bytes = mpfPresentedBytes(found, mode, &count);
    HostFile *file = mpfOpenHostFile(found, mode);
    check(file != nullptr);
    std::vector<uint8_t> buffer(4096);
    uint64_t at = 0;
    for (;;) {
        uint32_t delivered = 0;
        file->read(file, buffer.data(), 4096, &delivered);
        if (delivered == 0)
            break;
        check(at + delivered <= count && std::equal(buffer.begin(), buffer.begin() + delivered, bytes + at));
        at += delivered;
    }
    check(at == count);
    mpfCloseHostFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (uint32_t flags : {0u, static_cast<uint32_t>(MPF_FIND_PARTIAL)}) {
        MpfFound *found = mpfFind(data, size, flags);
        check(found != nullptr);
        const MpfRecord *r = mpfRecordOf(found);
        check(r->fileBytes == size && r->dataEndOffset <= size &&
              r->trailingBytes == size - r->dataEndOffset);
        if (r->packing == MPF_PACKING_ONE_STREAM)
            check(r->linesCrossingPresented == 0);
        check(mpfReport(found)[0] != '\0');
        for (uint32_t i = 0; i < mpfWarningCount(found); i++)
            check(mpfWarning(found, i)[0] != '\0');
        readAll(found, MPF_PRESENT_AS_FOUND);
        readAll(found, MPF_PRESENT_AS_STORED);
        mpfRelease(found);
    }
    return 0;
}
