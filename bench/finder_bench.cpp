// SPDX-License-Identifier: MIT
// The finder's cost per file, as a host pays it before the module runs:
// mpfFind over each benchmark input as stored, packed as one stream instead
// (the re-split), and over 10 MB of noise (what is read of a huge file is
// capped). Bytes per second count the whole file handed over.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench_inputs.h"
#include "macpaint_finder.h"

namespace {

// PackBits over the whole raster, across line ends, as a one-stream writer packs.
Bytes packOneStream(const Bytes &raster) {
    Bytes out(512, 0);
    size_t i = 0, n = raster.size();
    while (i < n) {
        size_t same = 1;
        while (i + same < n && same < 128 && raster[i + same] == raster[i])
            same++;
        if (same >= 2) {
            out.push_back(static_cast<uint8_t>(257 - same));
            out.push_back(raster[i]);
            i += same;
            continue;
        }
        size_t literal = 1;
        while (i + literal < n && literal < 128 &&
               !(i + literal + 1 < n && raster[i + literal] == raster[i + literal + 1]))
            literal++;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), raster.begin() + static_cast<long>(i),
                   raster.begin() + static_cast<long>(i + literal));
        i += literal;
    }
    return out;
}

void findOver(benchmark::State &state, const Bytes &file, uint32_t wantPacking) {
    for (auto _ : state) {
        MpfFound *found = mpfFind(file.data(), file.size(), 0);
        if (!found || mpfRecordOf(found)->packing != wantPacking) {
            state.SkipWithError("the finder did not find what the input holds");
            mpfRelease(found);
            return;
        }
        benchmark::DoNotOptimize(mpfRecordOf(found)->verdict);
        mpfRelease(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

} // namespace

int main(int argc, char **argv) {
    static std::vector<BenchInput> inputs;
    static std::vector<Bytes> streams;
    inputs.reserve(benchInputNames().size());
    streams.reserve(benchInputNames().size());
    for (const std::string &name : benchInputNames()) {
        inputs.emplace_back();
        std::string why = loadBenchInput(MACPAINT_BENCH_INPUTS, name, inputs.back());
        if (!why.empty()) {
            fprintf(stderr, "finder_bench: %s\n", why.c_str());
            return 1;
        }
        streams.push_back(packOneStream(inputs.back().raster));
    }
    static Bytes noise(10u << 20);
    std::mt19937 random(1);
    for (uint8_t &b : noise)
        b = static_cast<uint8_t>(random());
    for (size_t i = 0; i < inputs.size(); i++) {
        benchmark::RegisterBenchmark(("find/stored/" + inputs[i].name).c_str(), findOver, inputs[i].file,
                                     MPF_PACKING_PER_LINE);
        benchmark::RegisterBenchmark(("find/one-stream/" + inputs[i].name).c_str(), findOver, streams[i],
                                     MPF_PACKING_ONE_STREAM);
    }
    benchmark::RegisterBenchmark("find/noise-10MB", findOver, noise, MPF_PACKING_NONE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
