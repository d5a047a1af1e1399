// SPDX-License-Identifier: MIT
// Sixteen documents decoded and resumed at once, each in its own proc blocks
// on its own thread, give exactly the lines they give one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hostkit_standin.h"
#include "optlib_standin.h"
#include "packbits.h"
#include "recording_host.h"

namespace {

constexpr int kDocuments = 16;

Bytes documentFile(int d) {
    Bytes raster(MACPAINT_HEIGHT * MACPAINT_LINE_BYTES);
    for (size_t i = 0; i < raster.size(); i++)
        raster[i] = static_cast<uint8_t>((i * (2 * d + 1)) ^ (i / 72) ^ (d << 4));
    Bytes packed;
    if (d % 3 == 0) {
        for (int y = 0; y < MACPAINT_HEIGHT; y++)
            packed = packed + repeat(72, static_cast<uint8_t>(y + d));
    } else {
        packed = packRaster(raster);
    }
    if (d % 4 == 1)
        packed.resize(packed.size() * 2 / 3); // cut off: the rest is 0xFF
    return d % 2 ? macBinaryFile(packed) : macPaintFile(packed);
}

// Decodes with a pause every few lines, records a position inside the break
// routine, finishes, restores into the same block and into a second one, and
// returns every line delivered, in order.
std::vector<Line> liveDocument(int d) {
    const Bytes file = documentFile(d);
    RecordingHost host(file);
    const size_t recordAt = 100 + 7 * d;
    ResumeRecord saved{};
    host.onBreak = [&](RecordingHost &h, uint32_t code) -> uint16_t {
        if (code == BREAK_LINE && h.lines.size() == recordAt)
            saved = h.tell();
        return h.lines.size() % (3 + d) == 0;
    };
    if (!host.setUp() || host.open() != STATUS_OK)
        return {};
    host.decodeAll();
    host.restore(saved);
    host.onBreak = nullptr;
    while (host.breaksWith(BREAK_END) < 2)
        host.read();

    RecordingHost second(file);
    if (!second.setUp() || second.open() != STATUS_OK)
        return {};
    second.section();
    second.restore(saved);
    second.read();
    std::vector<Line> lines = host.lines;
    lines.insert(lines.end(), second.lines.begin(), second.lines.end());
    return lines;
}

TEST(Threads, SixteenDocumentsDecodeAndResumeAsAlone) {
    std::vector<std::vector<Line>> alone(kDocuments);
    for (int d = 0; d < kDocuments; d++) {
        alone[d] = liveDocument(d);
        // Whole section, the rest after the restore, the rest again in the second block.
        ASSERT_EQ(alone[d].size(), static_cast<size_t>(MACPAINT_HEIGHT + 2 * (MACPAINT_HEIGHT - 100 - 7 * d)))
            << "document " << d;
    }

    std::vector<std::vector<Line>> together(kDocuments);
    std::vector<std::thread> threads;
    for (int d = 0; d < kDocuments; d++)
        threads.emplace_back([d, &together] { together[d] = liveDocument(d); });
    for (std::thread &thread : threads)
        thread.join();

    for (int d = 0; d < kDocuments; d++) {
        ASSERT_EQ(together[d].size(), alone[d].size()) << "document " << d;
        for (size_t i = 0; i < alone[d].size(); i++)
            ASSERT_EQ(together[d][i], alone[d][i]) << "document " << d << ", line " << i;
    }
}

// Threads making local file records at once, each VwLocalUp asking the
// host's optlib, while another thread changes the option's answer and asks
// and sets hostkit's: what a host's two libraries must bear. Every record
// gets one of the two sizes the option had, never a torn one.
constexpr uint32_t kSetKiB = 64;
constexpr int kThreads = 8;
constexpr int kRecords = 200;

TEST(Threads, LocalUpAtOnceWhileTheHostLibrariesChange) {
    std::atomic<int> odd{0};
    const uint64_t queriesBefore = optlibStandinQueryCount();

    std::thread changer([] {
        for (int32_t i = 0; i < kThreads * kRecords; i++) {
            if (i % 2)
                optlibStandinSetOption(OPTION_LOCALBUFKB, &kSetKiB, sizeof kSetKiB);
            else
                optlibStandinFailOption(OPTION_LOCALBUFKB, 5);
            hostkitStandinSetUseNewSBOHandler(i % 2);
            (void)Win32VGetUseNewSBOHandler();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&odd] {
            HostFile file{};
            for (int r = 0; r < kRecords; r++) {
                ProcBlock *proc = VwAllocProc();
                LocalFile *local = nullptr;
                if (!proc) {
                    odd++;
                    continue;
                }
                VwLocalUp(&file, &local, proc);
                if (!local || (local->localBufSize != 2048 && local->localBufSize != kSetKiB * 1024))
                    odd++;
                if (local) {
                    HostFile *back = nullptr;
                    VwLocalDown(local, &back);
                }
                VwFreeProc(proc);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    changer.join();
    optlibStandinClear();
    hostkitStandinSetUseNewSBOHandler(0);

    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(optlibStandinQueryCount() - queriesBefore, static_cast<uint64_t>(kThreads * kRecords));
}

} // namespace
