/* SPDX-License-Identifier: MIT */
// The benchmark's inputs: each MacPaint file with the raster it must decode
// to, and its packed lines one by one for the peers that take rows.
#ifndef MACPAINT_BENCH_BENCH_INPUTS_H
#define MACPAINT_BENCH_BENCH_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct BenchInput {
    std::string name;
    Bytes file;                    // the whole .mac file, 512-byte header first
    Bytes raster;                  // 720 lines of 72 bytes, 1 = black
    std::vector<Bytes> packedRows; // each line's packed bytes
    std::vector<uint32_t> reads;   // the module's host reads: lines stored before each
};

// The names, in the order the tables and the chart show them.
const std::vector<std::string> &benchInputNames();

// Loads NAME.mac and NAME.pbm from dir. Empty message on success.
std::string loadBenchInput(const std::string &dir, const std::string &name, BenchInput &input);

#endif
