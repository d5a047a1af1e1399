// SPDX-License-Identifier: MIT
// STAND-IN for the host's optlib: a few options in a small table, safe to
// query from many threads at once.
#include <string.h>

#include <atomic>

#include "optlib_standin.h"

namespace {

constexpr int kSlots = 16;
constexpr uint32_t kMaxValueBytes = 16;
constexpr int32_t kNotFound = 1;

struct Option {
    bool used;
    uint32_t option;
    int32_t result;
    uint32_t valueBytes;
    uint8_t value[kMaxValueBytes];
};

std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
Option table[kSlots];
std::atomic<uint64_t> queryCount{0};
std::atomic<uint32_t> lastCapacity{0};

struct Locked {
    Locked() {
        while (tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { tableLock.clear(std::memory_order_release); }
};

Option *slotFor(uint32_t option) {
    Option *freeSlot = nullptr;
    for (Option &entry : table) {
        if (entry.used && entry.option == option)
            return &entry;
        if (!entry.used && !freeSlot)
            freeSlot = &entry;
    }
    return freeSlot;
}

void store(uint32_t option, int32_t result, const void *value, uint32_t valueBytes) {
    Locked lock;
    Option *entry = slotFor(option);
    if (!entry)
        return;
    entry->used = true;
    entry->option = option;
    entry->result = result;
    entry->valueBytes = valueBytes < kMaxValueBytes ? valueBytes : kMaxValueBytes;
    memset(entry->value, 0, sizeof entry->value);
    if (value)
        memcpy(entry->value, value, entry->valueBytes);
}

} // namespace

int32_t UTGetGlobalOption(uint32_t option, void *value, uint32_t *size) {
    queryCount.fetch_add(1, std::memory_order_relaxed);
    lastCapacity.store(*size, std::memory_order_relaxed);
    Locked lock;
    for (const Option &entry : table) {
        if (!entry.used || entry.option != option)
            continue;
        if (entry.result != 0)
            return entry.result;
        uint32_t bytes = entry.valueBytes < *size ? entry.valueBytes : *size;
        memcpy(value, entry.value, bytes);
        *size = bytes;
        return 0;
    }
    return kNotFound;
}

void optlibStandinSetOption(uint32_t option, const void *value, uint32_t valueBytes) {
    store(option, 0, value, valueBytes);
}

void optlibStandinFailOption(uint32_t option, int32_t result) {
    store(option, result != 0 ? result : kNotFound, nullptr, 0);
}

void optlibStandinClear(void) {
    Locked lock;
    for (Option &entry : table)
        entry.used = false;
}

uint64_t optlibStandinQueryCount(void) {
    return queryCount.load(std::memory_order_relaxed);
}

uint32_t optlibStandinLastCapacity(void) {
    return lastCapacity.load(std::memory_order_relaxed);
}
