// SPDX-License-Identifier: MIT
// STAND-IN for the host's optlib: a few options in a small table, safe to
// query and change from many threads at once. Every shared field is behind
// one operating-system lock, which helgrind and ThreadSanitizer both
// understand, and no C++ runtime threading is needed (a mingw std::mutex
// would tie the DLL to the winpthread DLL).
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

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

// All guarded by the lock.
Option table[kSlots];
uint64_t queryCount = 0;
uint32_t lastCapacity = 0;

#if defined(_WIN32)
SRWLOCK tableLock = SRWLOCK_INIT;
struct Locked {
    Locked() { AcquireSRWLockExclusive(&tableLock); }
    ~Locked() { ReleaseSRWLockExclusive(&tableLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
#else
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
struct Locked {
    Locked() { pthread_mutex_lock(&tableLock); }
    ~Locked() { pthread_mutex_unlock(&tableLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
#endif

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
    Locked lock;
    queryCount++;
    lastCapacity = *size;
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
    Locked lock;
    return queryCount;
}

uint32_t optlibStandinLastCapacity(void) {
    Locked lock;
    return lastCapacity;
}
