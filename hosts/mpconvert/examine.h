/* SPDX-License-Identifier: MIT */
// One input examined: its bytes read, the finder's verdict on them, and what
// the module made of the picture handed over.
#ifndef MPCONVERT_EXAMINE_H
#define MPCONVERT_EXAMINE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "macpaint_finder.h"
#include "module.h"
#include "options.h"
#include "trace.h"

// An input is read whole for the finder, up to this much. A MacPaint picture
// with its wrapper is far smaller, and the finder weighs a file's first
// 256 KiB and whether it is far larger than a picture; a larger file is
// examined from this much of it, as though that were all, which changes
// neither what the finder decides nor what the module reads.
constexpr uint64_t kInputMostBytes = uint64_t{16} << 20;

// A stream (standard input, a named pipe) is read once, before any
// conversion, up to this much: a MacPaint file, even in MacBinary with a
// resource fork, is far smaller, and so noise is refused after 1 MiB.
constexpr size_t kStreamMostBytes = size_t{1} << 20;

// A container on a stream is spooled to a temporary file, up to this much,
// and converted from there as a container file is.
constexpr uint64_t kStreamSpoolMostBytes = uint64_t{256} << 20;

// What a stream held: its first bytes, and whether more followed; or, for a
// container, the temporary file that holds all of it.
struct StreamBytes {
    std::vector<uint8_t> bytes;
    bool more = false;
    std::string spooled;
};
using Streams = std::map<std::string, StreamBytes>;

// What a MacBinary header says of itself and of the forks after it.
struct MacBinaryFacts {
    bool present = false;
    bool hasCrc = false; // MacBinary II and III have one
    bool crcGood = false;
    uint16_t crcStored = 0, crcComputed = 0;
    bool usedByFinder = false; // or only like one, which the finder passed over (a bad CRC)
    uint64_t headerOffset = 0;
    uint64_t bytesAfterHeader = 0;                     // what the file holds after the 128-byte header
    uint32_t dataForkBytes = 0, resourceForkBytes = 0; // as the header states them
};

struct FoundRelease {
    void operator()(MpfFound *found) const { mpfRelease(found); }
};

struct ExaminationEnd {
    void operator()(MpfExamination *e) const { mpfEndExamination(e); }
};

// What the host learnt of one input: what the finder made of its bytes, and
// what the module made of what it was handed, unless the file was refused.
struct Examined {
    bool refused = false;
    bool decoded = false;
    bool damaged = false; // written as the module reads it, but damaged or doubtful
    std::string error;    // why the file was not decoded, or why its decode failed
    std::unique_ptr<MpfExamination, ExaminationEnd> examination;
    const MpfFound *found = nullptr; // the picture part of the examination
    std::string note;                // what was found and done, or ""
    uint64_t fileBytes = 0;          // the finder examined the first kInputMostBytes of them at most
    bool streamMore = false;         // a stream held more than the kStreamMostBytes examined
    MacBinaryFacts macBinary;
    DocumentOutcome outcome;
    std::vector<std::string> warnings;
};

Examined examine(const Module &module, const Options &options, const std::string &name,
                 const Streams &streams, Trace &trace);

// mpconvert's own advice on an answer, naming its options: what to try.
std::string adviceOn(const MpfAnswer &answer, bool asStored);

#endif
