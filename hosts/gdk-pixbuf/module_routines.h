/* SPDX-License-Identifier: MIT */
/* The module as the loader calls it: found on disk, loaded once per process,
 * and its routines taken from the routine table. */
#ifndef PIXBUF_MODULE_ROUTINES_H
#define PIXBUF_MODULE_ROUTINES_H

#include "macpaint.h"
#include "macpaint_routines.h"

/* The routine table of level 30, as the typed table of macpaint_routines.h. */
typedef MacPaintRoutines ModuleRoutines;

/* The module's routines, loading it on the first call; null when it cannot be
 * loaded, with *why naming the file looked for and the reason (owned by the
 * loader, valid for the process). Safe to call from any thread. */
const ModuleRoutines *moduleRoutines(const char **why);

#endif
