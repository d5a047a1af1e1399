// SPDX-License-Identifier: MIT
// Containers, until their readers come: every file is no container.
#include "macpaint_finder.h"

#include <new>

struct MpfContainer {
    int unused;
};

MpfContainer *mpfOpenContainer(const void *, uint64_t) {
    return new (std::nothrow) MpfContainer{};
}
void mpfCloseContainer(MpfContainer *container) {
    delete container;
}
const char *mpfContainerKind(const MpfContainer *) {
    return "";
}
uint32_t mpfEntryCount(const MpfContainer *) {
    return 0;
}
const MpfEntry *mpfEntryAt(const MpfContainer *, uint32_t) {
    return nullptr;
}
uint32_t mpfContainerMessageCount(const MpfContainer *) {
    return 0;
}
const char *mpfContainerMessage(const MpfContainer *, uint32_t) {
    return "";
}
const char *mpfSafePath(const MpfContainer *, uint32_t) {
    return "";
}
