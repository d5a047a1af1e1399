// SPDX-License-Identifier: MIT
// libFuzzer's hooks for the structure-aware mutator. With MACPAINT_MUTATOR=plain
// in the environment only libFuzzer's own byte mutation runs, so that the two
// can be compared on the same corpus.
#include <cstdlib>
#include <cstring>

#include "protocol_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

bool plainOnly() {
    static const bool plain = [] {
        const char *choice = getenv("MACPAINT_MUTATOR");
        return choice && strcmp(choice, "plain") == 0;
    }();
    return plain;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    if (plainOnly())
        return LLVMFuzzerMutate(data, size, maxSize);
    protocol_mutator::Mutator mutator(seed, LLVMFuzzerMutate);
    return mutator.mutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t *data1, size_t size1, const uint8_t *data2,
                                            size_t size2, uint8_t *out, size_t maxOutSize,
                                            unsigned int seed) {
    if (plainOnly())
        return 0; // libFuzzer's byte mutation crosses inputs over by itself
    protocol_mutator::Mutator mutator(seed, LLVMFuzzerMutate);
    return mutator.crossOver(data1, size1, data2, size2, out, maxOutSize);
}
