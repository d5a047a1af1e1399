/* SPDX-License-Identifier: MIT */
// The protocol harness's input as the mutator sees it. The format and its
// reader are the harness's own (host_script.h); this adds a walk over a
// script that tells its operations from the answers the output routines
// read, and where the harness stands at each. Which routines read an answer
// depends on the calls the module makes, so the walk runs the harness's own
// table of operations (host_operations.h) over a host that makes exactly the
// output-routine calls the harness expects of the module.
// protocol_input_test runs the real harness to check that the two agree.
#ifndef MACPAINT_FUZZ_PROTOCOL_INPUT_H
#define MACPAINT_FUZZ_PROTOCOL_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_script.h"

namespace protocol_input {

constexpr uint16_t kPictureLines = MACPAINT_HEIGHT; // what VwStreamSection sets linesLeft to

struct Parts {
    std::vector<uint8_t> file;
    std::vector<uint8_t> script;
};

// As the harness splits (splitInput).
Parts split(const uint8_t *data, size_t size);
// The input for `parts`, or an empty vector when it does not fit in
// maxSize (or the script in the 16-bit length).
std::vector<uint8_t> join(const Parts &parts, size_t maxSize);

// Where the harness stands at a point of the script.
struct State {
    uint16_t linesLeft; // of the picture
    uint8_t answering;  // bit per CalledRoutine: its answers come from the script
};

// One stretch of the script, as the harness will read it.
struct Token {
    enum Kind : uint8_t { Head, Operation, Answer } kind;
    uint32_t offset;  // in the script
    uint32_t length;  // bytes in the script, operands included
    ScriptOp op;      // Operation
    uint8_t routine;  // Answer: the CalledRoutine that reads it
    bool breakAtLine; // Answer to a BREAK_LINE: kAnsPause pauses
    State state;      // Operation: before it; Answer: when the routine returns
};

struct Walk {
    std::vector<Token> tokens;
    bool endsAtOperation = false; // bytes appended to the script would be read as an operation
    State end{};                  // after the last operation
};

// Follows the harness through `script` without running the module.
Walk walkScript(const uint8_t *script, size_t size);

} // namespace protocol_input

#endif
