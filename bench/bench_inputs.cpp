// SPDX-License-Identifier: MIT
#include "bench_inputs.h"

#include <fstream>
#include <iterator>

#include "bench_host.h"

namespace {

constexpr size_t kMacPaintHeaderBytes = 512;
constexpr char kPbmHeader[] = "P4\n576 720\n";

bool readFile(const std::string &path, Bytes &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Splits the packed data into lines by the run rules. The inputs come from
// encoders that end every run at a line's end, which the peers that decode
// row by row need; anything else is refused.
std::string splitRows(const Bytes &file, std::vector<Bytes> &rows) {
    size_t at = kMacPaintHeaderBytes;
    rows.clear();
    for (int y = 0; y < MACPAINT_HEIGHT; y++) {
        size_t start = at;
        unsigned written = 0;
        while (written < MACPAINT_LINE_BYTES) {
            if (at >= file.size())
                return "data end before line " + std::to_string(y);
            uint8_t count = file[at++];
            if (count == 0x80)
                return "count 0x80 in line " + std::to_string(y) + " means different things to the peers";
            size_t take = count < 0x80 ? count + 1u : 1u;
            written += count < 0x80 ? count + 1u : 257u - count;
            at += take;
        }
        if (written != MACPAINT_LINE_BYTES || at > file.size())
            return "line " + std::to_string(y) + " does not end at byte 72";
        rows.emplace_back(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(at));
    }
    return "";
}

} // namespace

const std::vector<std::string> &benchInputNames() {
    static const std::vector<std::string> names = {"white",  "text",    "ordered", "diffused",
                                                   "random", "repeats", "worst"};
    return names;
}

std::string loadBenchInput(const std::string &dir, const std::string &name, BenchInput &input) {
    input.name = name;
    if (!readFile(dir + "/" + name + ".mac", input.file))
        return "cannot read " + dir + "/" + name + ".mac";
    Bytes pbm;
    if (!readFile(dir + "/" + name + ".pbm", pbm))
        return "cannot read " + dir + "/" + name + ".pbm";
    size_t headerBytes = sizeof kPbmHeader - 1;
    if (pbm.size() != headerBytes + kRasterBytes ||
        !std::equal(kPbmHeader, kPbmHeader + headerBytes, pbm.begin()))
        return name + ".pbm is not a raw 576 x 720 PBM";
    input.raster.assign(pbm.begin() + static_cast<long>(headerBytes), pbm.end());
    std::string problem = splitRows(input.file, input.packedRows);
    if (!problem.empty())
        return name + ".mac: " + problem;
    input.reads = moduleReadSchedule(input.file.data(), input.file.size());
    return "";
}
