// SPDX-License-Identifier: MIT
// The local file record around the host's file object, and the reset of the
// output routines that comes with it.
#include <string.h>

#include "checked.h"
#include "host_libraries.h"
#include "macpaint.h"
#include "output_routines.h"
#include "platform.h"

namespace {

constexpr uint32_t kDefaultLocalBufKib = 2;

// The host's option 112, in KiB; the size in bytes wraps as the host's does.
uint32_t localBufBytes() {
    uint8_t value[16] = {};
    uint32_t capacity = sizeof value;
    uint32_t kib = kDefaultLocalBufKib;
    if (UTGetGlobalOption(OPTION_LOCALBUFKB, value, &capacity) == 0)
        memcpy(&kib, value, sizeof kib);
    return kib << 10;
}

LocalFile *makeLocalFile(HostFile *hostFile) {
    uint32_t bufBytes = localBufBytes();
    LocalFile *local = static_cast<LocalFile *>(platformAlloc(sizeof(LocalFile)));
    if (!local)
        return nullptr;
    local->selfPtr = local;
    local->localBuf = static_cast<uint8_t *>(platformAlloc(bufBytes));
    if (!local->localBuf) {
        platformFree(local);
        return nullptr;
    }
    local->hostFile = hostFile;
    local->localBufSize = bufBytes;
    local->reserved1 = 0;
    local->reserved2 = 0;
    return local;
}

} // namespace

// Every registration made before this call is replaced by the empty routine,
// also when the record could not be made.
void VwLocalUp(HostFile *hostFile, LocalFile **localOut, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedLocalUp(hostFile, localOut, proc) == CheckedGo::Stop)
        return;
#endif
    *localOut = makeLocalFile(hostFile);
    resetSoRtnTable(proc);
    MP_CHECKED(checkedLocalMade(*localOut, proc));
}

// The host may pass a byte copy of the record: the allocations released are
// the ones recorded inside it.
void VwLocalDown(LocalFile *local, HostFile **hostFileOut) {
#if defined(MACPAINT_CHECKED)
    checkedLocalDown(local, hostFileOut); // which keeps the record aside
    return;
#endif
    uint8_t *localBuf = local->localBuf;
    HostFile *hostFile = local->hostFile;
    LocalFile *allocation = local->selfPtr;
    if (localBuf)
        platformFree(localBuf);
    platformFree(allocation);
    *hostFileOut = hostFile;
}
