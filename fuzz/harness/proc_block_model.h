/* SPDX-License-Identifier: MIT */
// The model of what the proc block must hold whenever the host has control:
// a byte image kept in step with every call the host makes. The reader
// fields are set from the reference reader at each comparison; the buffer
// pointers, once checked against the live allocation, and the bytes a run
// may spill behind the line are taken from the block itself.
#ifndef MACPAINT_FUZZ_PROC_BLOCK_MODEL_H
#define MACPAINT_FUZZ_PROC_BLOCK_MODEL_H

#include "macpaint.h"
#include "reference_reader.h"

struct ProcBlockModel {
    ProcBlock expected; // all but the spill bytes; the reader fields as at the last comparison

    ProcBlockModel() { reset(nullptr); }

    // A fresh block from VwAllocProc: all zero but its own address.
    void reset(ProcBlock *self);

    // Aborts, naming `step` and the first byte that differs, unless `have`
    // holds what the model and the reference say.
    void verify(const ProcBlock &have, const ReferenceReader &reference, const char *step);

  private:
    void takeReader(const ProcBlock &have, const ReferenceReader &reference, const char *step);
};

#endif
