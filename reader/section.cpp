// SPDX-License-Identifier: MIT
// Announcing the document's one section: a bitmap of 576 x 720 one-bit pixels.
#include "block_reader.h"
#include "checked.h"
#include "output_routines.h"

namespace {

void fillImageHeader(ImageHeader *header) {
    header->recordBytes = sizeof(ImageHeader);
    header->hostDef4 = 0x44;
    header->width = MACPAINT_WIDTH;
    header->height = MACPAINT_HEIGHT;
    header->hostDef16 = MACPAINT_WIDTH;
    header->hostDef20 = 1;
    header->hostDef24 = 1;
    header->hostDef28 = 1;
    header->hostDef32 = 0;
    header->hostDef36 = 0;
}

} // namespace

// Both routines already see the finished record and the counter at 720.
int16_t VwStreamSection(LocalFile *, ProcBlock *proc) {
#if defined(MACPAINT_CHECKED)
    if (checkedSection(proc) == CheckedGo::Stop)
        return STATUS_OK;
#endif
    fillImageHeader(&proc->state.imageHeader);
    proc->state.resume.linesLeft = MACPAINT_HEIGHT;
    callSectionKind(proc);
    callImageHeader(proc);
    return STATUS_OK;
}
