// SPDX-License-Identifier: MIT
// mpconvert over containers (disk images, MFS and HFS volumes, BinHex,
// AppleSingle and AppleDouble): every MacPaint picture inside converted into
// one folder, keeping the volume's folders, or the contents listed.
#ifndef MPCONVERT_CONTAINERS_H
#define MPCONVERT_CONTAINERS_H

#include <mutex>
#include <string>

#include "document.h"
#include "module.h"
#include "plan.h"

struct ContainerSettings {
    std::string outputFolder; // -d; "" for a folder named after the container, beside it
    std::string output;       // -o, which a container cannot take
    bool pbm = false;
    bool list = false;     // --list: list, convert nothing
    bool force = false;    // convert entries of type PNTG that the finder refuses
    bool asStored = false; // hand the module each data fork as stored
    DocumentSettings document;
    ContainerPlan *planning = nullptr;   // set: say where each picture would go, do nothing else
    const ContainerPlan *plan = nullptr; // where each picture goes, as arrangeOutputs settled it
    bool trace = false;                  // --trace: each picture's calls, its path before each line
    std::mutex *stdoutLock = nullptr;    // the lock of standard output, which --trace writes to
    bool verbose = false;                // -v: the closing count of each container
    bool quiet = false;                  // -q: errors only, no warnings
    std::string name; // a spooled stream's own name ("-" or the pipe's), shown for the file `path`
};

enum class ContainerResult {
    NotAContainer, // a bare file: convert it as one
    Done,          // every picture converted (or listed)
    Damaged,       // every picture converted, some of them damaged or doubtful
    Failed,        // a picture failed, none was there, or the container could not be read
    ResumeDiffers, // with --check-resume, a picture's second decode differed
};

// Opens the file `path`; when it is a container, converts or lists what is
// inside, one line a picture on standard output, messages and a summary on
// standard error. With `planning`, fills it in instead (Done) and says
// nothing: the conversion then checks that the container still holds what
// was planned.
ContainerResult runContainer(const Module &module, const std::string &path,
                             const ContainerSettings &settings);

#endif
