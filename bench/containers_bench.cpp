// SPDX-License-Identifier: MIT
// The container layer's cost, as a host pays it before any picture is
// decoded: mpfOpenContainer over an 800K HFS volume of hfsutils (its 12
// pictures and a text file, with their safe paths) and over the made 400K
// MFS volume raw, in DiskCopy and in BinHex around that; then the same with
// mpfFind over every entry, as mpconvert does to pick the pictures; and a
// 140K ProDOS volume of the same pictures in ShrinkIt disk archives, LZW/1
// and LZW/2, which are unpacked whole. Bytes per second count the container
// handed over.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "container_makers.h"
#include "macpaint_finder.h"

namespace {

void openOver(benchmark::State &state, const Bytes &bytes, uint32_t wantEntries, bool find) {
    for (auto _ : state) {
        MpfContainer *c = mpfOpenContainer(bytes.data(), bytes.size());
        if (c == nullptr || mpfEntryCount(c) != wantEntries || mpfContainerMessageCount(c) != 0) {
            state.SkipWithError("the container did not give what it holds");
            mpfCloseContainer(c);
            return;
        }
        mpfSetSafePathSuffix(c, ".png");
        for (uint32_t i = 0; i < mpfEntryCount(c); ++i) {
            benchmark::DoNotOptimize(mpfSafePath(c, i));
            if (find) {
                const MpfEntry *e = mpfEntryAt(c, i);
                MpfFound *found = mpfFind(e->dataFork, e->dataForkBytes, 0);
                benchmark::DoNotOptimize(mpfRecordOf(found)->verdict);
                mpfRelease(found);
            }
        }
        mpfCloseContainer(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
    std::vector<MacFile> files;
    for (uint32_t i = 0; i < 6; ++i)
        files.push_back({"Picture " + std::to_string(i), "PNTG", "MPNT", makePicture(i + 1), Bytes(300, 1)});
    static const Bytes mfs = makeMfsVolume(files);
    static const Bytes diskCopy = makeDiskCopy(mfs);
    static const Bytes binHex = makeBinHex({"Disk", "dImg", "dCpy", diskCopy, {}});
    static const Bytes prodos = makeProdosVolume(files);
    static const Bytes lzw1 = makeNufx({{"DISK", true, prodos, 0, NufxFormat::Lzw1, {}}});
    static const Bytes lzw2 = makeNufx({{"DISK", true, prodos, 0, NufxFormat::Lzw2, {}}});
    std::ifstream in(MACPAINT_BENCH_CONTAINERS "/awkward.hfs", std::ios::binary);
    static const Bytes hfs{std::istreambuf_iterator<char>(in), {}};
    if (hfs.size() != 800 * 1024) {
        (void)std::fprintf(stderr, "containers_bench: no 800K volume in %s\n", MACPAINT_BENCH_CONTAINERS);
        return 1;
    }
    for (const bool find : {false, true}) {
        const std::string with = find ? "/find_each" : "";
        benchmark::RegisterBenchmark(("hfs_800k_hfsutils" + with).c_str(), openOver, hfs, 13, find);
        benchmark::RegisterBenchmark(("mfs_400k" + with).c_str(), openOver, mfs, 6, find);
        benchmark::RegisterBenchmark(("diskcopy_mfs_400k" + with).c_str(), openOver, diskCopy, 6, find);
        benchmark::RegisterBenchmark(("binhex_diskcopy_mfs" + with).c_str(), openOver, binHex, 6, find);
        benchmark::RegisterBenchmark(("nufx_lzw1_prodos_140k" + with).c_str(), openOver, lzw1, 6, find);
        benchmark::RegisterBenchmark(("nufx_lzw2_prodos_140k" + with).c_str(), openOver, lzw2, 6, find);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
