// SPDX-License-Identifier: MIT
// The empty routine, under its own name and the names the host looks up.
#include "macpaint.h"

// Takes any arguments, reads none, does nothing. It is the default of every
// output routine, so a host that registers nothing still has a valid table.
void SODummy(void) {}

// The same routine under the three names the host also looks up.
#define MP_ALIAS_OF_SODUMMY __attribute__((alias("SODummy")))
void VwGetSectionData(void) MP_ALIAS_OF_SODUMMY;
void VwSetSectionData(void) MP_ALIAS_OF_SODUMMY;
void VwStreamReadRecord(void) MP_ALIAS_OF_SODUMMY;
