/* SPDX-License-Identifier: MIT */
// The mutations themselves, for the mutator's table of choices
// (protocol_mutator.cpp): those of the file (file_mutations.cpp) and those
// of the host script (script_mutations.cpp). Each returns false when it does
// not apply; the table then puts the input back as it was.
#ifndef MACPAINT_FUZZ_MUTATIONS_H
#define MACPAINT_FUZZ_MUTATIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol_mutator.h"

namespace protocol_mutator {

namespace pi = protocol_input;

constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kMacBinaryBytes = 128;
constexpr uint32_t kMacBinaryByte = 65;
constexpr uint16_t kLineBytes = 72;
constexpr uint16_t kLongestRepeat = 129; // count byte 0x80
constexpr uint16_t kLongestLiteral = 128;
constexpr uint32_t kBlockBytes = 4096;

template <typename T, size_t N> T oneOf(Mutator &m, const T (&table)[N]) {
    return table[m.below(N)];
}

// An element of a list that is not empty.
template <typename T> T &oneOf(Mutator &m, std::vector<T> &list) {
    return list[m.below(static_cast<uint32_t>(list.size()))];
}
template <typename T> const T &oneOf(Mutator &m, const std::vector<T> &list) {
    return list[m.below(static_cast<uint32_t>(list.size()))];
}

inline void replace(std::vector<uint8_t> &v, size_t from, size_t to, const std::vector<uint8_t> &with) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
}

// ---- The file's

bool runEnd(Mutator &m, std::vector<uint8_t> &file);
bool countByte(Mutator &m, std::vector<uint8_t> &file);
bool insertRun(Mutator &m, std::vector<uint8_t> &file);
bool deleteRun(Mutator &m, std::vector<uint8_t> &file);
bool copyLine(Mutator &m, std::vector<uint8_t> &file);
bool macBinary(Mutator &m, std::vector<uint8_t> &file);
bool headerBytes(Mutator &m, std::vector<uint8_t> &file);
bool cut(Mutator &m, std::vector<uint8_t> &file);
bool extend(Mutator &m, std::vector<uint8_t> &file);
// A position a resume record may hold: a line's start, a run's, a block
// edge, the file's end, or one of the extremes.
uint32_t interestingPosition(Mutator &m, const std::vector<uint8_t> &file);

// ---- The script's

bool insertOp(Mutator &m, pi::Parts &parts);
bool deleteOp(Mutator &m, std::vector<uint8_t> &script);
bool copyOp(Mutator &m, std::vector<uint8_t> &script);
bool operand(Mutator &m, pi::Parts &parts);
bool pause(Mutator &m, std::vector<uint8_t> &script);
bool action(Mutator &m, std::vector<uint8_t> &script);
bool fileScript(Mutator &m, std::vector<uint8_t> &script);

pi::Walk walk(const std::vector<uint8_t> &script);
// Where the walk's operations begin, in order.
std::vector<uint32_t> operationOffsets(const pi::Walk &walk);

} // namespace protocol_mutator

#endif
