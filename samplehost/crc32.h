// CRC-32 as PNG and zlib's crc32 compute it (reflected, polynomial 0xEDB88320).
#ifndef MPCONVERT_CRC32_H
#define MPCONVERT_CRC32_H

#include <cstddef>
#include <cstdint>

// Continues `crc` over the bytes; start with 0.
uint32_t crc32(uint32_t crc, const uint8_t *bytes, size_t count);

#endif
