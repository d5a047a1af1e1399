// SPDX-License-Identifier: MIT
// mpconvert over containers (disk images, MFS and HFS volumes, BinHex,
// AppleSingle and AppleDouble): every MacPaint picture inside converted into
// one folder, keeping the volume's folders, or the contents listed.
#ifndef MPCONVERT_CONTAINERS_H
#define MPCONVERT_CONTAINERS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "document.h"
#include "module.h"
#include "plan.h"

// A container as the planning pass opened it: its bytes (mapped where the
// system can), the finder's container over them, and the examination of
// each picture inside. Handed to the conversion, so that each container is
// read and examined once.
struct OpenedContainer;
struct OpenedContainerEnd {
    void operator()(OpenedContainer *opened) const;
};
using HeldContainer = std::unique_ptr<OpenedContainer, OpenedContainerEnd>;

// Roughly what holding it costs in memory: the pages of its files read so
// far, the finder's copies, the examinations kept.
uint64_t heldBytes(const OpenedContainer &opened);

// What the planning pass keeps for the conversion, across the run: at most
// so many bytes, as heldBytes counts them, and so many containers (each
// holds a mapping, and on Windows its file's handles). What is not kept is
// opened again when converted, and checked against the plan.
constexpr uint64_t kHeldMostBytes = uint64_t{128} << 20;
constexpr size_t kHeldMostContainers = 1024;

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
    // Planning leaves what it opened here; the conversion converts what is
    // here in place of opening the file again.
    HeldContainer *held = nullptr;
    uint64_t keepBytes = 0;           // planning: how many bytes of examinations it may keep
    bool trace = false;               // --trace: each picture's calls, its path before each line
    std::mutex *stdoutLock = nullptr; // the lock of standard output, which --trace writes to
    bool verbose = false;             // -v: the closing count of each container
    bool quiet = false;               // -q: errors only, no warnings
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
// nothing, leaving what it opened in `held` (when set); the conversion
// converts that, or opens the file again and checks that the container still
// holds what was planned.
ContainerResult runContainer(const Module &module, const std::string &path,
                             const ContainerSettings &settings);

#endif
