// SPDX-License-Identifier: MIT
// The mutator's choices, one row each, and what it does with them: one
// mutation of an input, and a child of two.
#include "protocol_mutator.h"

#include <algorithm>
#include <cstring>

#include "mutations.h"

namespace protocol_mutator {

namespace pi = protocol_input;

namespace {

// The input for `parts` in at most maxSize bytes: a file too long for it is
// cut off, which is one more edge case and not a wasted mutation.
std::vector<uint8_t> fitted(pi::Parts &parts, size_t maxSize) {
    if (parts.script.size() > kMaxScriptBytes)
        parts.script.resize(kMaxScriptBytes);
    if (parts.file.size() + parts.script.size() + 2 > maxSize) {
        if (parts.script.size() + 2 > maxSize)
            return {};
        parts.file.resize(maxSize - parts.script.size() - 2);
    }
    return pi::join(parts, maxSize);
}

size_t roomFor(const Mutator &m) {
    return m.maxSize() > 2 ? m.maxSize() - 2 : 0;
}

bool bytesWhole(Mutator &m, pi::Parts &parts) {
    std::vector<uint8_t> whole = pi::join(parts, SIZE_MAX);
    if (!m.plainBytes(whole, m.maxSize()))
        return false;
    parts = pi::split(whole.data(), whole.size());
    return true;
}

bool bytesFile(Mutator &m, pi::Parts &parts) {
    size_t room = roomFor(m);
    return m.plainBytes(parts.file, room > parts.script.size() ? room - parts.script.size() : 0);
}

bool bytesScript(Mutator &m, pi::Parts &parts) {
    size_t room = roomFor(m);
    return m.plainBytes(
        parts.script,
        std::min<size_t>(kMaxScriptBytes, room > parts.file.size() ? room - parts.file.size() : 0));
}

// What a mutation changes; the plain byte mutation over the whole input may
// change both.
enum class Part : uint8_t { Whole, File, Script };

// When both parts may change: a tenth the plain byte mutation over the whole
// input, half the file, the rest the script.
constexpr uint32_t kPartShares[] = {1, 5, 4};

struct Mutation {
    Kind kind;
    Part part;
    bool (*apply)(Mutator &m, pi::Parts &parts); // false, and maybe parts changed, when it does not apply
    uint32_t weight;                             // of the kind among its part's
};

// About a fifth plain byte mutation in all; the file's run ends and cuts,
// and the script's inserted operations, operands and pauses, twice as often
// as the rest.
constexpr Mutation kMutations[] = {
    {Kind::RunEnd, Part::File, [](Mutator &m, pi::Parts &p) { return runEnd(m, p.file); }, 2},
    {Kind::CountByte, Part::File, [](Mutator &m, pi::Parts &p) { return countByte(m, p.file); }, 1},
    {Kind::InsertRun, Part::File, [](Mutator &m, pi::Parts &p) { return insertRun(m, p.file); }, 1},
    {Kind::DeleteRun, Part::File, [](Mutator &m, pi::Parts &p) { return deleteRun(m, p.file); }, 1},
    {Kind::CopyLine, Part::File, [](Mutator &m, pi::Parts &p) { return copyLine(m, p.file); }, 1},
    {Kind::MacBinary, Part::File, [](Mutator &m, pi::Parts &p) { return macBinary(m, p.file); }, 1},
    {Kind::HeaderBytes, Part::File, [](Mutator &m, pi::Parts &p) { return headerBytes(m, p.file); }, 1},
    {Kind::Cut, Part::File, [](Mutator &m, pi::Parts &p) { return cut(m, p.file); }, 2},
    {Kind::Extend, Part::File, [](Mutator &m, pi::Parts &p) { return extend(m, p.file); }, 1},
    {Kind::InsertOp, Part::Script, insertOp, 2},
    {Kind::DeleteOp, Part::Script, [](Mutator &m, pi::Parts &p) { return deleteOp(m, p.script); }, 1},
    {Kind::CopyOp, Part::Script, [](Mutator &m, pi::Parts &p) { return copyOp(m, p.script); }, 1},
    {Kind::Operand, Part::Script, operand, 2},
    {Kind::Pause, Part::Script, [](Mutator &m, pi::Parts &p) { return pause(m, p.script); }, 2},
    {Kind::Action, Part::Script, [](Mutator &m, pi::Parts &p) { return action(m, p.script); }, 1},
    {Kind::FileScript, Part::Script, [](Mutator &m, pi::Parts &p) { return fileScript(m, p.script); }, 1},
    {Kind::BytesWhole, Part::Whole, bytesWhole, 1},
    {Kind::BytesFile, Part::File, bytesFile, 1},
    {Kind::BytesScript, Part::Script, bytesScript, 1},
};

constexpr bool rowsInKindOrder() {
    for (size_t i = 0; i < sizeof kMutations / sizeof kMutations[0]; i++)
        if (static_cast<size_t>(kMutations[i].kind) != i || kMutations[i].weight == 0)
            return false;
    return sizeof kMutations / sizeof kMutations[0] == static_cast<size_t>(Kind::kCount);
}
static_assert(rowsInKindOrder(), "one row per kind, in kind order, each with a weight");

} // namespace

Mutator::Mutator(uint64_t seed, ByteMutator bytes) : state_(seed), bytes_(bytes) {}

uint64_t Mutator::next() {
    // splitmix64: cheap, and every seed gives a usable stream.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t Mutator::below(uint32_t bound) {
    return bound ? static_cast<uint32_t>(next() % bound) : 0;
}

bool Mutator::plainBytes(std::vector<uint8_t> &part, size_t limit) {
    size_t size = part.size();
    limit = std::max(limit, size);
    if (limit == 0)
        return false;
    part.resize(limit);
    if (bytes_) {
        size = bytes_(part.data(), size, limit);
    } else {
        // A plain stand-in for libFuzzer's: flip, set, insert or erase a byte.
        size_t at = below(static_cast<uint32_t>(std::max<size_t>(size, 1)));
        switch (size == 0 ? 2 : below(4)) {
        case 0:
            part[at] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1:
            part[at] = static_cast<uint8_t>(next());
            break;
        case 2:
            if (size < limit) {
                part.insert(part.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(next()));
                size++;
            }
            break;
        default:
            part.erase(part.begin() + static_cast<std::ptrdiff_t>(at));
            size--;
            break;
        }
    }
    part.resize(std::min(size, limit));
    return true;
}

bool Mutator::apply(Kind kind, pi::Parts &parts) {
    if (kind >= Kind::kCount)
        return false;
    pi::Parts before = parts;
    bool done = kMutations[static_cast<size_t>(kind)].apply(*this, parts);
    if (!done)
        parts = before;
    return done;
}

Kind Mutator::pick(bool file, bool script) {
    Part part = file ? Part::File : Part::Script;
    if (file && script) {
        uint32_t roll = below(kPartShares[0] + kPartShares[1] + kPartShares[2]);
        uint32_t p = 0;
        while (roll >= kPartShares[p])
            roll -= kPartShares[p++];
        part = static_cast<Part>(p);
    }
    uint32_t total = 0;
    for (const Mutation &row : kMutations)
        total += row.part == part ? row.weight : 0;
    uint32_t roll = total > 1 ? below(total) : 0; // a part of one kind needs no draw
    for (const Mutation &row : kMutations) {
        if (row.part != part)
            continue;
        if (roll < row.weight)
            return row.kind;
        roll -= row.weight;
    }
    return Kind::kCount; // no row of the part: cannot happen
}

void Mutator::mutateFile(pi::Parts &parts) {
    for (int attempt = 0; attempt < 8; attempt++)
        if (apply(pick(true, false), parts))
            return;
}

void Mutator::mutateScript(pi::Parts &parts) {
    for (int attempt = 0; attempt < 8; attempt++)
        if (apply(pick(false, true), parts))
            return;
}

size_t Mutator::mutate(uint8_t *data, size_t size, size_t maxSize) {
    maxSize_ = maxSize;
    for (int attempt = 0; attempt < 8; attempt++) {
        pi::Parts parts = pi::split(data, size);
        if (!apply(pick(true, true), parts))
            continue;
        std::vector<uint8_t> out = fitted(parts, maxSize);
        if (out.empty())
            continue;
        memcpy(data, out.data(), out.size());
        return out.size();
    }
    pi::Parts whole;
    whole.file.assign(data, data + size);
    plainBytes(whole.file, maxSize);
    memcpy(data, whole.file.data(), whole.file.size());
    return whole.file.size();
}

size_t Mutator::crossOver(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize, uint8_t *out,
                          size_t maxOut) {
    pi::Parts first = pi::split(a, aSize), second = pi::split(b, bSize);
    if (below(2))
        std::swap(first, second);
    pi::Parts child;
    switch (below(3)) {
    case 0: // one's picture with the other's host
        child.file = first.file;
        child.script = second.script;
        break;
    case 1: { // one's lines up to a line, the other's from one on
        Layout la = parseFile(first.file), lb = parseFile(second.file);
        if (la.lines.empty() || lb.lines.empty())
            return 0;
        uint32_t from = la.lines[below(static_cast<uint32_t>(la.lines.size()))].offset;
        uint32_t to = lb.lines[below(static_cast<uint32_t>(lb.lines.size()))].offset;
        child.file.assign(first.file.begin(), first.file.begin() + from);
        child.file.insert(child.file.end(), second.file.begin() + to, second.file.end());
        child.script = first.script;
        break;
    }
    default: { // one's operations up to an operation, the other's from one on
        std::vector<uint32_t> oa = operationOffsets(walk(first.script));
        std::vector<uint32_t> ob = operationOffsets(walk(second.script));
        if (oa.empty() || ob.empty())
            return 0;
        uint32_t from = oa[below(static_cast<uint32_t>(oa.size()))];
        uint32_t to = ob[below(static_cast<uint32_t>(ob.size()))];
        child.file = first.file;
        child.script.assign(first.script.begin(), first.script.begin() + from);
        child.script.insert(child.script.end(), second.script.begin() + to, second.script.end());
        break;
    }
    }
    std::vector<uint8_t> joined = fitted(child, maxOut);
    if (joined.empty())
        return 0;
    memcpy(out, joined.data(), joined.size());
    return joined.size();
}

} // namespace protocol_mutator
