// SPDX-License-Identifier: MIT
#include "bench_inputs.h"

#include <fstream>
#include <iterator>

#include "bench_host.h"
#include "packed_scan.h"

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
    rows.clear();
    std::string problem;
    uint64_t lineStart = kMacPaintHeaderBytes;
    auto split = [&](const mpf::PackedRun &run) {
        if (!problem.empty())
            return;
        if (run.countByte == 0x80)
            problem =
                "count 0x80 in line " + std::to_string(run.line) + " means different things to the peers";
        else if (!run.complete)
            problem = "data end in line " + std::to_string(run.line);
        else if (run.lineEndsPassed() > 0)
            problem = "line " + std::to_string(run.line) + " does not end at byte 72";
        else if (run.lineEndsReached() > 0) {
            uint64_t next = run.offset + run.bytes;
            rows.emplace_back(file.begin() + static_cast<long>(lineStart),
                              file.begin() + static_cast<long>(next));
            lineStart = next;
        }
    };
    mpf::RunWalkEnd end =
        mpf::walkRuns(file.data(), file.size(), kMacPaintHeaderBytes, mpf::Reading::PerLine, split);
    if (problem.empty() && !end.whole())
        problem = "data end before line " + std::to_string(end.line);
    return problem;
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
