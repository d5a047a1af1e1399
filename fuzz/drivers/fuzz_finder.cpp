// SPDX-License-Identifier: MIT
// libFuzzer target over the finder: any bytes, whole and as a prefix still
// arriving, through the one examination (mpfExamine) and mpfFind under it,
// then every presented byte read through the host file. The sanitizers catch
// a read out of bounds; the checks catch a record or an answer that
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

        // The answer: codes that agree with one another and the record.
        MpfExamination *e = mpfExamine(data, size, flags);
        check(e != nullptr);
        const MpfAnswer *a = mpfAnswerOf(e);
        check(a->answerBytes == sizeof(MpfAnswer) && a->answer <= MPF_ANSWER_NONE);
        check((a->answer == MPF_ANSWER_NONE) == (a->why != MPF_WHY_NONE));
        check((a->repaired & ~a->damage) == 0 && a->linesRead <= 720);
        check(mpfDescribe(e)[0] != '\0');
        for (uint32_t bit = 1; bit <= MPF_DAMAGE_NO_START; bit <<= 1)
            if (a->damage & bit)
                check(mpfDamageText(bit)[0] != '\0');
        if (const MpfFound *picture = mpfPictureOf(e)) {
            check((mpfRecordOf(picture)->verdict == MPF_VERDICT_REFUSE) == (a->answer == MPF_ANSWER_NONE));
            readAll(picture, MPF_PRESENT_AS_FOUND);
        } else {
            check(mpfContainerOf(e) != nullptr && (flags & MPF_FIND_PARTIAL) == 0);
            for (uint32_t i = 0; i < a->memberCount; i++)
                check(mpfMemberAt(e, i) != nullptr && mpfPictureOf(mpfMemberAt(e, i)) != nullptr);
        }
        mpfEndExamination(e);
    }
    return 0;
}
