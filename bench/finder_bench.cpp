// SPDX-License-Identifier: MIT
// The finder's cost per file, as a host pays it before the module runs:
// mpfFind over each benchmark input as stored, packed as one stream instead
// (the re-split), and over 10 MB of noise (what is read of a huge file is
// capped); then one input displaced behind prefixes, damaged each way a
// transfer damages files, and 64 KiB of noise (the search over every
// offset). Bytes per second count the whole file handed over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

Bytes replaced(const Bytes &in, const Bytes &from, const Bytes &to) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        if (i + from.size() <= in.size() &&
            std::equal(from.begin(), from.end(), in.begin() + static_cast<long>(i))) {
            out.insert(out.end(), to.begin(), to.end());
            i += from.size();
        } else {
            out.push_back(in[i++]);
        }
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a row's input must be found as: the record's packing, or (for the
// rows that the record does not tell apart) only its verdict.
struct Want {
    uint32_t packing;
    uint32_t verdict;
};

constexpr uint32_t kAny = ~0u;

void findOver(benchmark::State &state, const Bytes &file, Want want) {
    for (auto _ : state) {
        MpfFound *found = mpfFind(file.data(), file.size(), 0);
        if (!found || (want.packing != kAny && mpfRecordOf(found)->packing != want.packing) ||
            (want.verdict != kAny && mpfRecordOf(found)->verdict != want.verdict)) {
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
                                     Want{MPF_PACKING_PER_LINE, kAny});
        benchmark::RegisterBenchmark(("find/one-stream/" + inputs[i].name).c_str(), findOver, streams[i],
                                     Want{MPF_PACKING_ONE_STREAM, kAny});
    }
    benchmark::RegisterBenchmark("find/noise-10MB", findOver, noise, Want{MPF_PACKING_NONE, kAny});

    // One input displaced and damaged. The rows check only the verdict: the
    // tests hold what each is found as.
    static std::vector<std::pair<std::string, Bytes>> cases;
    const Want convert{kAny, MPF_VERDICT_CONVERT}, any{kAny, kAny};
    // The input with the most CR and LF bytes, so that every line-end
    // conversion changes it.
    size_t chosen = 0, most = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        const Bytes &f = inputs[i].file;
        size_t cr = static_cast<size_t>(std::count(f.begin(), f.end(), 0x0D));
        size_t lf = static_cast<size_t>(std::count(f.begin(), f.end(), 0x0A));
        if (std::min(cr, lf) > most) {
            most = std::min(cr, lf);
            chosen = i;
        }
    }
    const Bytes &picture = inputs[chosen].file;
    std::string text;
    while (text.size() < 1024)
        text += "Downloaded from the picture archive.\r\n";
    Bytes text200(text.begin(), text.begin() + 200), text1024(text.begin(), text.begin() + 1024);
    Bytes macBinary(128, 0);
    macBinary[1] = 1;
    macBinary[2] = 'p';
    memcpy(&macBinary[65], "PNTGMPNT", 8);
    for (int i = 0; i < 4; i++)
        macBinary[83 + i] = static_cast<uint8_t>(picture.size() >> (24 - 8 * i));
    Bytes sevenBit = picture;
    for (uint8_t &b : sevenBit)
        b &= 0x7F;
    Bytes noise64(64 * 1024);
    for (uint8_t &b : noise64)
        b = static_cast<uint8_t>(random());
    cases = {
        {"prefix-zeros-1024", Bytes(1024, 0) + picture},
        {"prefix-text-200", text200 + picture},
        {"prefix-text-1024-macbinary", text1024 + macBinary + picture},
        {"cr-to-crlf", replaced(picture, {0x0D}, {0x0D, 0x0A})},
        {"lf-to-crlf", replaced(picture, {0x0A}, {0x0D, 0x0A})},
        {"crlf-to-lf", replaced(picture, {0x0D, 0x0A}, {0x0A})},
        {"cr-to-lf", replaced(picture, {0x0D}, {0x0A})},
        {"lf-to-cr", replaced(picture, {0x0A}, {0x0D})},
        {"seven-bit", sevenBit},
        {"cut-60", Bytes(picture.begin(), picture.begin() + static_cast<long>(picture.size() * 6 / 10))},
        {"appended", picture + Bytes(noise64.begin(), noise64.begin() + 3000)},
        {"noise-64KiB", noise64},
    };
    for (const auto &c : cases) {
        bool displaced = c.first.compare(0, 7, "prefix-") == 0 || c.first == "appended";
        Want want = displaced ? convert : c.first == "noise-64KiB" ? Want{kAny, MPF_VERDICT_REFUSE} : any;
        benchmark::RegisterBenchmark(("find/" + c.first + "/" + inputs[chosen].name).c_str(), findOver,
                                     c.second, want);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
