// SPDX-License-Identifier: MIT
// PNG in one encoder for every build: the chunks are framed here and the
// rows go into one IDAT, so the Linux and the Windows mpconvert write the same
// bytes (from the same libdeflate and zlib versions).
//
// The rows are packed in a few ways and the smallest stream is kept. A 1-bit
// picture mostly packs best unfiltered through libdeflate's matching, a busy
// page of line art through its first near-optimal level, dots and dithers on
// a page with much white space through zlib's filtered matching, but dots
// scattered at random pack better by Huffman codes alone (zlib's Huffman-only deflate),
// dithered greys by those and runs of a byte (zlib's RLE), and dithered and
// patterned pictures better still with each row's filter chosen (the
// smallest sum of the filtered bytes taken as signed) and Huffman codes
// alone. Every choice is made from the bytes and sizes alone, so every build
// makes the same one. --smallest tries every filter through libdeflate's
// slowest, most thorough parse as well.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>

#include "image_encoders.h"
#include "macpaint.h"

namespace {

constexpr size_t kRowBytes = MACPAINT_LINE_BYTES + 1; // the filter type, then the line

PngEffort chosenEffort = PngEffort::standard;

void putBigEndian32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t bytes) {
    putBigEndian32(out, static_cast<uint32_t>(bytes));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (bytes > 0)
        out.insert(out.end(), data, data + bytes);
    putBigEndian32(out, libdeflate_crc32(0, &out[typeAt], out.size() - typeAt));
}

// Paeth's predictor, by the distances of left + up - upLeft from each.
int paeth(int left, int up, int upLeft) {
    int toLeft = std::abs(up - upLeft), toUp = std::abs(left - upLeft),
        toUpLeft = std::abs(left + up - 2 * upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// One line through one of PNG's five filters. A 1-bit picture's filters work
// on whole bytes, the byte to the left being the one before (none, 0, for the
// first). A loop of its own for each filter, since every picture's every line
// goes through some and the adaptive choice through all five.
void filterLine(const uint8_t *line, const uint8_t *above, uint8_t type, uint8_t *out) {
    constexpr size_t n = MACPAINT_LINE_BYTES;
    switch (type) {
    case 1:
        out[0] = line[0];
        for (size_t x = 1; x < n; x++)
            out[x] = static_cast<uint8_t>(line[x] - line[x - 1]);
        break;
    case 2:
        for (size_t x = 0; x < n; x++)
            out[x] = static_cast<uint8_t>(line[x] - above[x]);
        break;
    case 3:
        out[0] = static_cast<uint8_t>(line[0] - above[0] / 2);
        for (size_t x = 1; x < n; x++)
            out[x] = static_cast<uint8_t>(line[x] - (line[x - 1] + above[x]) / 2);
        break;
    case 4:
        out[0] = static_cast<uint8_t>(line[0] - above[0]); // with nothing to the left Paeth picks up
        for (size_t x = 1; x < n; x++)
            out[x] = static_cast<uint8_t>(line[x] - paeth(line[x - 1], above[x], above[x - 1]));
        break;
    default:
        std::memcpy(out, line, n);
        break;
    }
}

// A filtered byte's size taken as signed.
unsigned magnitude(int difference) {
    auto byte = static_cast<uint8_t>(difference);
    return byte < 128 ? byte : 256U - byte;
}

// The first of the five filters of smallest signed sum for the line: all
// five summed in one pass, nothing stored.
uint8_t adaptiveFilter(const uint8_t *line, const uint8_t *above) {
    unsigned sums[5] = {magnitude(line[0]), magnitude(line[0]), magnitude(line[0] - above[0]),
                        magnitude(line[0] - above[0] / 2), magnitude(line[0] - above[0])};
    for (size_t x = 1; x < MACPAINT_LINE_BYTES; x++) {
        int at = line[x], left = line[x - 1], up = above[x], upLeft = above[x - 1];
        sums[0] += magnitude(at);
        sums[1] += magnitude(at - left);
        sums[2] += magnitude(at - up);
        sums[3] += magnitude(at - (left + up) / 2);
        sums[4] += magnitude(at - paeth(left, up, upLeft));
    }
    uint8_t best = 0;
    for (uint8_t type = 1; type <= 4; type++)
        if (sums[type] < sums[best])
            best = type;
    return best;
}

// Every line by the filter of smallest signed sum, in place of one of PNG's.
constexpr uint8_t kAdaptive = 5;

// The raster inverted (in PNG gray a 1 bit is white), eight bytes at a time.
std::vector<uint8_t> invertedRaster(const std::vector<uint8_t> &raster) {
    std::vector<uint8_t> inverted(raster.size());
    size_t i = 0;
    for (; i + 8 <= raster.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, &raster[i], 8);
        word = ~word;
        std::memcpy(&inverted[i], &word, 8);
    }
    for (; i < raster.size(); i++)
        inverted[i] = static_cast<uint8_t>(~raster[i]);
    return inverted;
}

// The PNG rows of the inverted raster, each line filtered by one filter, or
// each by its own.
std::vector<uint8_t> pngRows(const std::vector<uint8_t> &inverted, uint8_t filter) {
    std::vector<uint8_t> rows(size_t{MACPAINT_HEIGHT} * kRowBytes);
    const uint8_t noLine[MACPAINT_LINE_BYTES] = {};
    for (size_t y = 0; y < MACPAINT_HEIGHT; y++) {
        const uint8_t *line = &inverted[y * MACPAINT_LINE_BYTES];
        const uint8_t *above = y > 0 ? line - MACPAINT_LINE_BYTES : noLine;
        uint8_t *row = &rows[y * kRowBytes];
        row[0] = filter == kAdaptive ? adaptiveFilter(line, above) : filter;
        filterLine(line, above, row[0], row + 1);
    }
    return rows;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};

// The bits of the rows in one Huffman code of their byte values (the sum of
// the merged weights), in whole numbers so that every build decides alike.
uint64_t huffmanBits(const std::vector<uint8_t> &rows) {
    uint64_t counts[256] = {};
    for (uint8_t byte : rows)
        counts[byte]++;
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> weights;
    for (uint64_t count : counts)
        if (count > 0)
            weights.push(count);
    uint64_t bits = 0;
    while (weights.size() > 1) {
        uint64_t merged = weights.top();
        weights.pop();
        merged += weights.top();
        weights.pop();
        bits += merged;
        weights.push(merged);
    }
    return bits;
}

// Huffman codes alone win only on rows with little to match: tried only when
// one code for the whole rows, `bits` long, comes within `percent` per cent
// over the smallest stream so far (zlib's blocks of their own codes can come
// in a little under it).
bool huffmanMayWin(uint64_t bits, size_t smallest, unsigned percent) {
    return bits * 100 < uint64_t{smallest} * 8 * (100 + percent);
}

// One compressor for each thread and level, kept: allocating one for every
// picture costs more than some pictures take to pack, and libdeflate's output
// depends on nothing but the input and the level.
libdeflate_compressor *compressorFor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> kept[13];
    auto &compressor = kept[level];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(level));
    return compressor.get();
}

// The rows as a zlib stream through libdeflate at the level; empty when the
// compressor cannot be had.
std::vector<uint8_t> deflateRows(const std::vector<uint8_t> &rows, int level) {
    libdeflate_compressor *compressor = compressorFor(level);
    if (!compressor)
        return {};
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(compressor, rows.size()));
    packed.resize(
        libdeflate_zlib_compress(compressor, rows.data(), rows.size(), packed.data(), packed.size()));
    return packed;
}

// The rows as a zlib stream at a zlib level: its lazy matching
// (Z_DEFAULT_STRATEGY), that with the shortest matches left to the codes
// (Z_FILTERED), Huffman codes alone (Z_HUFFMAN_ONLY), or those and runs of
// the byte before (Z_RLE); empty when zlib fails.
std::vector<uint8_t> zlibRows(const std::vector<uint8_t> &rows, int level, int strategy) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        return {};
    std::vector<uint8_t> packed(deflateBound(&stream, static_cast<uLong>(rows.size())));
    stream.next_in = const_cast<Bytef *>(rows.data()); // zlib's API is not const; it only reads
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    int status = deflate(&stream, Z_FINISH);
    packed.resize(status == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return packed;
}

// The lines the same as the line above, other than black ones, which after
// the inversion and with their filter type are runs of zero bytes that every
// parse takes in its stride.
unsigned repeatedLines(const std::vector<uint8_t> &inverted) {
    static const uint8_t black[MACPAINT_LINE_BYTES] = {};
    unsigned repeated = 0;
    for (size_t y = 1; y < MACPAINT_HEIGHT; y++) {
        const uint8_t *line = &inverted[y * MACPAINT_LINE_BYTES];
        if (std::memcmp(line, line - MACPAINT_LINE_BYTES, MACPAINT_LINE_BYTES) == 0 &&
            std::memcmp(line, black, MACPAINT_LINE_BYTES) != 0)
            repeated++;
    }
    return repeated;
}

// Above this many repeated lines zlib's parses take over from libdeflate's
// near-optimal one.
constexpr unsigned kRepeatedLinesForZlib = MACPAINT_HEIGHT / 6;

// The smallest stream of those tried, false when one could not be made.
bool packRows(const std::vector<uint8_t> &raster, std::vector<uint8_t> &packed) {
    bool failed = false;
    bool huffmanKept = false;
    auto keep = [&](std::vector<uint8_t> trial, bool huffman) {
        failed = failed || trial.empty();
        if (!trial.empty() && (packed.empty() || trial.size() < packed.size())) {
            packed.swap(trial);
            huffmanKept = huffman;
        }
    };
    // libdeflate's fastest level first: now and then the smallest, and a
    // gauge of how much the rows hold to match.
    std::vector<uint8_t> inverted = invertedRaster(raster);
    std::vector<uint8_t> rows = pngRows(inverted, 0);
    keep(deflateRows(rows, 1), false);
    size_t quick = packed.size();
    bool smallest = chosenEffort == PngEffort::smallest;
    // Unfiltered rows that match so little that one code of their bytes comes
    // near the fastest level are noise or scattered dots; such rows filtered
    // line by line can be patterns that Huffman codes alone pack best.
    uint64_t bits = huffmanBits(rows);
    // Where neither the matching nor the one code is clearly ahead (within
    // 3% either way) the rows are noise or a dithered grey. Where one code
    // comes within twice the fastest level they hold dots or dithers.
    bool noise = huffmanMayWin(bits, quick, 3) && bits * 100 >= uint64_t{quick} * 8 * 97;
    bool dotted = bits < uint64_t{quick} * 8 * 2;
    // A busy page: few lines like the line above (white space, mostly),
    // which libdeflate's near-optimal parse takes many times as long over.
    bool busy = repeatedLines(inverted) <= kRepeatedLinesForZlib;
    if (smallest || huffmanMayWin(bits, quick, 10)) {
        if (smallest || huffmanMayWin(bits, quick, 3)) {
            // On noise, runs of a byte as well as the codes, which on
            // dithered greys tip it and elsewhere came out no larger; where
            // the one code is well ahead, the dots lie scattered on white
            // and runs of it cost more than its codes.
            if (smallest || !noise)
                keep(zlibRows(rows, Z_BEST_COMPRESSION, Z_HUFFMAN_ONLY), true);
            if (smallest || noise)
                keep(zlibRows(rows, Z_BEST_COMPRESSION, Z_RLE), true);
        }
        std::vector<uint8_t> adaptive = pngRows(inverted, kAdaptive);
        if (smallest || huffmanMayWin(huffmanBits(adaptive), packed.size(), 3))
            keep(zlibRows(adaptive, Z_BEST_COMPRESSION, Z_HUFFMAN_ONLY), true);
    }
    // Matching beyond the fastest level, unless on noise, which no slower
    // matching packs smaller, or where Huffman codes alone came in well under
    // the fastest level, where the rows are scattered dots that matching
    // gains little on, slowly.
    if (!smallest && (noise || (huffmanKept && packed.size() * 100 <= quick * 85)))
        return !failed;
    if (!smallest && busy && dotted) {
        // A busy page of dithers and patterns: libdeflate's first
        // near-optimal level straight away, which came in under its lazy
        // parse on every such page.
        keep(deflateRows(rows, 10), false);
        return !failed;
    }
    // libdeflate's strongest lazy parse, then line art, where it won,
    // gaining on the fastest level but by less than a third (where it gains
    // more the rows are long repeats, bands of one pattern, that no slower
    // parse makes smaller), once more: a busy page through libdeflate's
    // first near-optimal level; a page of much white space with dots and
    // dithers through zlib at its default level with the shortest matches
    // left to the codes, which wins there. --smallest makes every one of
    // these wherever the standard effort may make one, to stay a superset
    // of it.
    std::vector<uint8_t> lazy = deflateRows(rows, 9);
    size_t lazyBytes = lazy.size();
    bool lazyKept = !lazy.empty() && lazyBytes < packed.size();
    keep(std::move(lazy), false);
    bool lineArt = (smallest || lazyKept) && lazyBytes < quick && lazyBytes * 3 > quick * 2;
    if ((lineArt && busy) || (smallest && busy && dotted))
        keep(deflateRows(rows, 10), false);
    // zlib's lazy matching at its best level wins a per cent or two on a
    // drawing with much white space, at three to four times the whole
    // picture's time: left to --smallest.
    if (smallest && lineArt)
        keep(zlibRows(rows, Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY), false);
    if (lineArt && (smallest || (!busy && dotted)))
        keep(zlibRows(rows, Z_DEFAULT_COMPRESSION, Z_FILTERED), false);
    if (smallest) {
        // Every filter through libdeflate's slowest, most thorough parse,
        // after all the standard effort makes, so never larger than that.
        for (uint8_t filter = 0; filter <= kAdaptive; filter++)
            keep(deflateRows(filter == 0 ? rows : pngRows(inverted, filter), 12), false);
    }
    return !failed;
}

} // namespace

void choosePngEffort(PngEffort effort) {
    chosenEffort = effort;
}

bool encodePng(const std::vector<uint8_t> &raster, std::vector<uint8_t> &png, std::string &error) {
    std::vector<uint8_t> packed;
    if (!packRows(raster, packed)) {
        error = "the picture could not be compressed (no memory?)";
        return false;
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    putBigEndian32(header, MACPAINT_WIDTH);
    putBigEndian32(header, MACPAINT_HEIGHT);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, gray, deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", header.data(), header.size());
    putChunk(png, "IDAT", packed.data(), packed.size());
    putChunk(png, "IEND", nullptr, 0);
    return true;
}
