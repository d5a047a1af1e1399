// SPDX-License-Identifier: MIT
// CRC-16 with the polynomial 0x1021 from 0: the check BinHex, MacBinary II
// and ShrinkIt archives all store.
#ifndef MPF_CRC16_H
#define MPF_CRC16_H

#include <cstdint>

namespace mpf {

uint16_t crc16(const uint8_t *data, uint64_t count, uint16_t crc = 0);

} // namespace mpf

#endif
