// SPDX-License-Identifier: MIT
// mpfExamine: the one answer for any bytes. Containers are opened first
// (their structure is their evidence), each member is examined as bare
// bytes are, and bare bytes go to mpfFind.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "found.h"
#include "wording.h"

struct MpfExamination {
    MpfAnswer answer{};
    MpfFound *found = nullptr;
    MpfContainer *container = nullptr;
    std::vector<std::unique_ptr<MpfExamination>> members;
    std::string format; // another format's name, or the container's kind
    std::string description;

    MpfExamination() = default;
    MpfExamination(const MpfExamination &) = delete;
    MpfExamination &operator=(const MpfExamination &) = delete;
    ~MpfExamination() {
        mpfRelease(found);
        mpfCloseContainer(container);
    }
};

namespace {

// Bare bytes: the finder's answer.
bool examineBare(MpfExamination &e, const void *bytes, uint64_t count, uint32_t flags) {
    e.found = mpfFind(bytes, count, flags);
    if (!e.found)
        return false;
    e.answer = e.found->answer;
    e.format = e.found->formatName;
    e.description = mpf::describe(e.answer, e.format);
    return true;
}

bool examineContainer(MpfExamination &e) {
    const MpfContainer *c = e.container;
    MpfAnswer &a = e.answer;
    a.answerBytes = sizeof(MpfAnswer);
    a.memberCount = mpfEntryCount(c);
    e.format = mpfContainerKind(c);
    for (uint32_t i = 0; i < a.memberCount; i++) {
        const MpfEntry *entry = mpfEntryAt(c, i);
        auto member = std::make_unique<MpfExamination>();
        // Members are bare files: the containers inside were opened with it.
        if (!examineBare(*member, entry->dataFork, entry->dataForkBytes, 0))
            return false;
        a.pictureMembers += member->answer.answer == MPF_ANSWER_PICTURE ? 1 : 0;
        e.members.push_back(std::move(member));
    }
    a.answer = a.memberCount > 0 ? MPF_ANSWER_CONTAINER : MPF_ANSWER_NONE;
    a.why = a.memberCount > 0 ? MPF_WHY_NONE : MPF_WHY_EMPTY_CONTAINER;
    a.quality = a.memberCount > 0 ? MPF_QUALITY_WHOLE : MPF_QUALITY_DAMAGED;
    e.description = mpf::describe(a, e.format);
    return true;
}

} // namespace

MpfExamination *mpfExamine(const void *bytes, uint64_t count, uint32_t flags) {
    try {
        auto e = std::make_unique<MpfExamination>();
        if (!bytes)
            count = 0;
        // A container needs all its bytes; while they arrive, only a bare
        // picture is answered for.
        if ((flags & MPF_FIND_PARTIAL) == 0 && count > 0) {
            e->container = mpfOpenContainer(bytes, count);
            if (!e->container)
                return nullptr;
            if (mpfContainerKind(e->container)[0] == '\0') {
                mpfCloseContainer(e->container);
                e->container = nullptr;
            }
        }
        if (e->container) {
            e->answer.fileBytes = count;
            if (!examineContainer(*e))
                return nullptr;
        } else if (!examineBare(*e, bytes, count, flags)) {
            return nullptr;
        }
        return e.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void mpfEndExamination(MpfExamination *examination) {
    delete examination;
}

const MpfAnswer *mpfAnswerOf(const MpfExamination *e) {
    return e ? &e->answer : nullptr;
}

const MpfFound *mpfPictureOf(const MpfExamination *e) {
    return e ? e->found : nullptr;
}

const MpfContainer *mpfContainerOf(const MpfExamination *e) {
    return e ? e->container : nullptr;
}

const MpfExamination *mpfMemberAt(const MpfExamination *e, uint32_t index) {
    return e && index < e->members.size() ? e->members[index].get() : nullptr;
}

const char *mpfFormatName(const MpfExamination *e) {
    return e ? e->format.c_str() : "";
}

const char *mpfDescribe(const MpfExamination *e) {
    return e ? e->description.c_str() : "";
}
