/* SPDX-License-Identifier: MIT */
// A structure-aware mutator for the protocol harness's inputs. It changes
// what the module's edges depend on: the PackBits runs of a line (count
// bytes, runs that end at, before and past the line end), the MacBinary
// header and its byte 65, where the file is cut off, and the host script's
// operations, routine answers and misbehaving reads. A plain byte mutation
// stays one of its choices. The choices are a table of rows in
// protocol_mutator.cpp; the mutations of the file are in file_mutations.cpp,
// those of the script in script_mutations.cpp. libfuzzer_mutator.cpp hands
// it to libFuzzer.
#ifndef MACPAINT_FUZZ_PROTOCOL_MUTATOR_H
#define MACPAINT_FUZZ_PROTOCOL_MUTATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol_input.h"

namespace protocol_mutator {

// Where the packed lines of a file lie. Offsets are file offsets, which are
// also the positions a resume record holds.
struct Run {
    uint32_t offset;    // of the count byte
    uint16_t outStart;  // line byte where the run's output begins
    uint16_t outLength; // bytes of output: 1 to 129
    uint16_t bytes;     // count byte and data bytes
    bool literal;
    bool complete; // every data byte lies in the file
};

struct Line {
    uint32_t offset; // of the first count byte
    uint32_t end;    // just past the last byte of its runs
    uint32_t firstRun, runCount;
    bool complete; // its runs reach byte 72 inside the file
};

struct Layout {
    bool macBinary = false; // byte 65 is 'P': 128 more header bytes
    uint32_t dataStart = 0; // 512 or 640
    std::vector<Line> lines;
    std::vector<Run> runs;
};

// The layout of at most 720 lines, as far as the file goes.
Layout parseFile(const std::vector<uint8_t> &file);

enum class Kind : uint8_t {
    RunEnd,      // a run resized to end at, before or past byte 72; the next line stays aligned
    CountByte,   // a count byte set to an edge value, the rest read anew
    InsertRun,   // a run added inside a line
    DeleteRun,   // a run taken out
    CopyLine,    // one packed line put in place of another
    MacBinary,   // a 128-byte MacBinary header added or removed
    HeaderBytes, // bytes of the skipped headers changed, byte 65 above all
    Cut,         // the file cut at a line start, inside a run, at a block edge, in the headers
    Extend,      // packed lines added, or the file grown to a block edge
    InsertOp,    // a well-formed operation, with its routines' answers, at an operation boundary
    DeleteOp,    // an operation and its answers taken out
    CopyOp,      // an operation and its answers repeated elsewhere
    Operand,     // an operation's operands and arguments chosen anew
    Pause,       // a read made to pause elsewhere
    Action,      // what the host does from inside an output routine
    FileScript,  // how the host file misbehaves: read behaviours, ignored seeks, the line cap
    BytesWhole,  // the plain byte mutation, over the whole input
    BytesFile,   // the plain byte mutation, over the file
    BytesScript, // the plain byte mutation, over the script
    kCount
};

// The plain byte mutation: libFuzzer's LLVMFuzzerMutate, or a stand-in.
using ByteMutator = size_t (*)(uint8_t *data, size_t size, size_t maxSize);

class Mutator {
  public:
    explicit Mutator(uint64_t seed, ByteMutator bytes = nullptr);

    // One mutation of `data` in place, to at most maxSize bytes; the new size.
    size_t mutate(uint8_t *data, size_t size, size_t maxSize);
    // A child of two inputs (file of one, script of the other, or spliced at
    // a line or an operation boundary) in `out`; its size.
    size_t crossOver(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize, uint8_t *out,
                     size_t maxOut);

    // One mutation of the given kind; false, and `parts` unchanged, when it
    // does not apply (no run to change, no operation to delete...).
    bool apply(Kind kind, protocol_input::Parts &parts);
    // A mutation of one part only, of a kind chosen as mutate() chooses.
    void mutateFile(protocol_input::Parts &parts);
    void mutateScript(protocol_input::Parts &parts);

    uint64_t next();
    uint32_t below(uint32_t bound); // 0 to bound - 1; 0 when bound is 0

    // The plain byte mutation of one part, to at most `limit` bytes.
    bool plainBytes(std::vector<uint8_t> &part, size_t limit);
    // Of the whole input, as mutate() was last given it.
    size_t maxSize() const { return maxSize_; }

  private:
    Kind pick(bool file, bool script);

    uint64_t state_;
    ByteMutator bytes_;
    size_t maxSize_ = size_t{1} << 20; // of the whole input, as mutate() was last given
};

} // namespace protocol_mutator

#endif
