// SPDX-License-Identifier: MIT
// The two libraries the codec drives, loaded once from the codec's own
// folder: the module (through its routine table, as every host takes it) and
// the host-side finder.
#ifndef MACPAINT_WIC_LIBRARIES_H
#define MACPAINT_WIC_LIBRARIES_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "macpaint.h"
#include "macpaint_finder.h"
#include "macpaint_routines.h"

namespace wic {

struct Libraries {
    // The module's routines, from the table that VwGetRtns fills.
    MacPaintRoutines rtn;

    // The finder's calls, found by name.
    decltype(&mpfFind) find;
    decltype(&mpfRelease) release;
    decltype(&mpfRecordOf) recordOf;
    decltype(&mpfOpenHostFile) openHostFile;
    decltype(&mpfCloseHostFile) closeHostFile;
    decltype(&mpfStartPatternAt) startPatternAt;
    decltype(&mpfOpenContainer) openContainer;
    decltype(&mpfCloseContainer) closeContainer;
    decltype(&mpfEntryCount) entryCount;
    decltype(&mpfEntryAt) entryAt;
};

// The libraries, loaded on the first call; null, with the reason in *failure,
// when either is missing or incomplete. Safe from any thread.
const Libraries *libraries(HRESULT *failure);

// Says why the libraries could not be loaded, through OutputDebugString and
// on standard error when there is one.
void reportLoadFailure(HRESULT failure);

} // namespace wic

#endif
