// SPDX-License-Identifier: MIT
// STAND-IN for the host's hostkit: one answer, set through the control call.
#include <atomic>

#include "hostkit_standin.h"

namespace {

std::atomic<int32_t> useNewHandler{0};
std::atomic<uint64_t> queryCount{0};

} // namespace

int32_t Win32VGetUseNewSBOHandler(void) {
    queryCount.fetch_add(1, std::memory_order_relaxed);
    return useNewHandler.load(std::memory_order_relaxed);
}

void hostkitStandinSetUseNewSBOHandler(int32_t answer) {
    useNewHandler.store(answer, std::memory_order_relaxed);
}

uint64_t hostkitStandinQueryCount(void) {
    return queryCount.load(std::memory_order_relaxed);
}
