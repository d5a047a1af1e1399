// SPDX-License-Identifier: MIT
// mpconvert's PNG encoder on one picture after another: the bench's inputs
// and the sample, at the standard effort and with --smallest. Each row
// reports the PNG's bytes beside its time, and every PNG made, timed or not,
// is read back (inflated, unfiltered, inverted) and must give the raster.
//
//   png_bench [benchmark options]
//   png_bench --check-only     every picture once at each effort, no timing
#include <benchmark/benchmark.h>

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_inputs.h"
#include "image_encoders.h"

namespace {

struct Picture {
    std::string name;
    Bytes raster;
};

uint32_t bigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

int paethPredictor(int left, int up, int upLeft) {
    int guess = left + up - upLeft;
    int toLeft = std::abs(guess - left), toUp = std::abs(guess - up), toUpLeft = std::abs(guess - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// The raster a 576 x 720 1-bit gray PNG holds (1 = black, as the encoder
// takes it), or a message. Written from the PNG rules, not from the encoder.
std::string readBack(const Bytes &png, Bytes &raster) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0)
        return "no PNG signature";
    Bytes stream;
    bool headerSeen = false, ended = false;
    for (size_t at = 8; at + 12 <= png.size() && !ended;) {
        uint32_t length = bigEndian32(&png[at]);
        if (length > png.size() - at - 12)
            return "a chunk runs past the end";
        const uint8_t *type = &png[at + 4], *data = &png[at + 8];
        if (libdeflate_crc32(0, type, length + 4) != bigEndian32(data + length))
            return "a chunk's CRC is wrong";
        if (std::memcmp(type, "IHDR", 4) == 0) {
            static const uint8_t kHeader[13] = {0, 0, 2, 0x40, 0, 0, 2, 0xD0, 1, 0, 0, 0, 0};
            if (length != 13 || std::memcmp(data, kHeader, 13) != 0)
                return "IHDR is not 576 x 720, 1-bit gray, not interlaced";
            headerSeen = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            stream.insert(stream.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        at += 12 + length;
    }
    if (!headerSeen || !ended)
        return "IHDR or IEND missing";
    constexpr size_t kRow = MACPAINT_LINE_BYTES + 1;
    Bytes rows(MACPAINT_HEIGHT * kRow);
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    size_t made = 0;
    libdeflate_result result =
        libdeflate_zlib_decompress(inflater, stream.data(), stream.size(), rows.data(), rows.size(), &made);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || made != rows.size())
        return "IDAT does not inflate to 720 rows";
    raster.assign(kRasterBytes, 0);
    Bytes previous(MACPAINT_LINE_BYTES, 0), line(MACPAINT_LINE_BYTES);
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        const uint8_t *row = &rows[y * kRow];
        for (size_t x = 0; x < MACPAINT_LINE_BYTES; x++) {
            int left = x > 0 ? line[x - 1] : 0, up = previous[x], upLeft = x > 0 ? previous[x - 1] : 0;
            int predicted = 0;
            switch (row[0]) {
            case 0:
                break;
            case 1:
                predicted = left;
                break;
            case 2:
                predicted = up;
                break;
            case 3:
                predicted = (left + up) / 2;
                break;
            case 4:
                predicted = paethPredictor(left, up, upLeft);
                break;
            default:
                return "row " + std::to_string(y) + " has filter type " + std::to_string(row[0]);
            }
            line[x] = static_cast<uint8_t>(row[1 + x] + predicted);
            raster[y * MACPAINT_LINE_BYTES + x] = static_cast<uint8_t>(~line[x]);
        }
        previous = line;
    }
    return "";
}

bool exact(const Picture &picture, const Bytes &png, std::string &problem) {
    Bytes raster;
    problem = readBack(png, raster);
    if (problem.empty() && raster != picture.raster)
        problem = "reads back to another raster";
    if (!problem.empty())
        problem = picture.name + ": " + problem;
    return problem.empty();
}

bool encode(const Picture &picture, Bytes &png, std::string &problem) {
    png.clear();
    if (!encodePng(picture.raster, png, problem)) {
        problem = picture.name + ": " + problem;
        return false;
    }
    return exact(picture, png, problem);
}

// The bench's inputs from their PBMs, and the sample through the module.
std::string loadPictures(std::vector<Picture> &pictures) {
    for (const std::string &name : benchInputNames()) {
        BenchInput input;
        std::string problem = loadBenchInput(MACPAINT_BENCH_INPUTS, name, input);
        if (!problem.empty())
            return problem;
        pictures.push_back({name, input.raster});
    }
    std::ifstream in(MACPAINT_BENCH_SAMPLE, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty())
        return "cannot read " MACPAINT_BENCH_SAMPLE;
    ModuleDocument document(file.data(), file.size());
    if (!document.decode())
        return "the module did not decode " MACPAINT_BENCH_SAMPLE;
    pictures.push_back({"sample", Bytes(document.host.raster, document.host.raster + kRasterBytes)});
    return "";
}

// The effort is one setting for the whole program, as in mpconvert; each
// row sets its own before it starts, and rows run one at a time.
void encodeRow(benchmark::State &state, const Picture *picture, PngEffort effort) {
    choosePngEffort(effort);
    Bytes png;
    std::string problem;
    if (!encode(*picture, png, problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    for (auto _ : state) {
        png.clear();
        encodePng(picture->raster, png, problem);
        benchmark::DoNotOptimize(png.data());
    }
    if (!exact(*picture, png, problem))
        state.SkipWithError(problem.c_str());
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRasterBytes));
}

} // namespace

int main(int argc, char **argv) {
    std::vector<Picture> pictures;
    std::string problem = loadPictures(pictures);
    if (!problem.empty()) {
        fprintf(stderr, "png_bench: %s\n", problem.c_str());
        return 1;
    }
    static const struct {
        const char *name;
        PngEffort effort;
    } kEfforts[] = {{"standard", PngEffort::standard}, {"smallest", PngEffort::smallest}};

    if (argc == 2 && std::strcmp(argv[1], "--check-only") == 0) {
        int failures = 0;
        for (const auto &effort : kEfforts) {
            choosePngEffort(effort.effort);
            size_t total = 0;
            int wrong = 0;
            for (const Picture &picture : pictures) {
                Bytes png;
                if (!encode(picture, png, problem)) {
                    fprintf(stderr, "png_bench: %s (%s)\n", problem.c_str(), effort.name);
                    wrong++;
                }
                total += png.size();
            }
            if (wrong == 0)
                printf("png_bench: %zu pictures, %zu bytes of PNG (%s), each one read back exact\n",
                       pictures.size(), total, effort.name);
            failures += wrong;
        }
        return failures == 0 ? 0 : 1;
    }
    for (const auto &effort : kEfforts)
        for (const Picture &picture : pictures)
            benchmark::RegisterBenchmark(("png/" + std::string(effort.name) + "/" + picture.name).c_str(),
                                         encodeRow, &picture, effort.effort)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
