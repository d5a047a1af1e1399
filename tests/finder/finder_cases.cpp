// SPDX-License-Identifier: MIT
#include "finder_cases.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "recording_host.h"
#include "test_bytes.h"

Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// One generator supplies band heights, kinds and pixels in turn, so adding or dropping a single
// draw changes everything below it in the picture for that seed.
Bytes madePicture(uint32_t seed) {
    std::mt19937 random(seed);
    Bytes raster(kRasterBytes, 0);
    size_t y = 0;
    while (y < 720) {
        size_t band = 1 + random() % 40;
        uint32_t kind = random() % 5;
        // A band is 1 to 40 rows high and may reach past the bottom; the row test clips it, and y
        // then ends the outer loop.
        for (size_t row = y; row < y + band && row < 720; row++) {
            uint8_t *line = &raster[row * 72];
            switch (kind) {
            case 0: // blank
                break;
            case 1: // noise
                for (size_t x = 0; x < 72; x++)
                    line[x] = static_cast<uint8_t>(random());
                break;
            case 2: // a black bar across part of the line
                // The bar starts at byte 0 to 19 and is 20 to 49 bytes long, so it ends by byte 68
                // and stays inside the 72-byte line.
                memset(line + random() % 20, 0xFF, 20 + random() % 30);
                break;
            case 3: // a pattern of short runs
                // The divisor is drawn anew for each byte, which makes the runs uneven: at x = 5 a
                // divisor of 1 gives 0xAA, a divisor of 2 gives 0x55.
                for (size_t x = 0; x < 72; x++)
                    line[x] = (x / (1 + random() % 4)) % 2 ? 0xAA : 0x55;
                break;
            default: // sparse dots
                for (size_t x = 0; x < 72; x++)
                    line[x] = random() % 8 == 0 ? static_cast<uint8_t>(1u << random() % 8) : 0;
            }
        }
        y += band;
    }
    return raster;
}

// Each row is packed by itself, so no run or literal crosses a 72-byte boundary, as it may in
// packOneStream.
Bytes packPerLine(const Bytes &raster) {
    Bytes out;
    for (size_t y = 0; y < 720; y++) {
        Bytes line = packBits(&raster[y * 72], 72);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

Bytes packOneStream(const Bytes &raster) {
    return packBits(raster.data(), raster.size());
}

Bytes paintHeader(uint32_t version) {
    Bytes header(512, 0);
    header[0] = static_cast<uint8_t>(version >> 24);
    header[1] = static_cast<uint8_t>(version >> 16);
    header[2] = static_cast<uint8_t>(version >> 8);
    header[3] = static_cast<uint8_t>(version);
    // Fills bytes 4 to 307 and leaves the last 204 zero. Because 251 is prime, only i = 251 gives
    // 0xFF; elsewhere multiples of 3 get 0x44 and the rest 0x11.
    for (size_t i = 4; i < 4 + 38 * 8; i++)
        header[i] = static_cast<uint8_t>(i * 37 % 251 == 0 ? 0xFF : i % 3 ? 0x11 : 0x44);
    return header;
}

namespace {

// Rounds up to whole blocks: 1 becomes 128, 129 becomes 256, while 0 and 128 stay as they are.
void padTo128(Bytes &bytes) {
    bytes.resize((bytes.size() + 127) / 128 * 128, 0);
}

} // namespace

// The name must be at most 63 bytes, since it is copied unchecked from offset 2 and the type is
// written at 65.
Bytes macBinaryOf(const Bytes &dataFork, int version, const char type[4], const std::string &name,
                  const Bytes &resourceFork) {
    Bytes header(128, 0);
    header[1] = static_cast<uint8_t>(name.size());
    memcpy(&header[2], name.data(), name.size());
    memcpy(&header[65], type, 4);
    memcpy(&header[69], "MPNT", 4);
    // The lengths are taken before padding, so a reader can tell a fork's real end from the zeros
    // after it.
    putBigEndian32(&header[83], static_cast<uint32_t>(dataFork.size()));
    putBigEndian32(&header[87], static_cast<uint32_t>(resourceFork.size()));
    putBigEndian32(&header[91], 0x9A3E1C00u); // created, seconds since 1904
    putBigEndian32(&header[95], 0x9A3E1C00u);
    if (version >= 2) {
        if (version == 3)
            memcpy(&header[102], "mBIN", 4);
        header[122] = static_cast<uint8_t>(version == 3 ? 130 : 129);
        header[123] = 129;
        // The checksum covers bytes 0 to 123, so every field there must be set before this call.
        uint16_t crc = macBinaryCrc(header.data(), 124);
        header[124] = static_cast<uint8_t>(crc >> 8);
        header[125] = static_cast<uint8_t>(crc);
    }
    Bytes file = header;
    Bytes data = dataFork;
    padTo128(data);
    file.insert(file.end(), data.begin(), data.end());
    Bytes resource = resourceFork;
    padTo128(resource);
    file.insert(file.end(), resource.begin(), resource.end());
    return file;
}

Bytes dosStub() {
    // The DOS header, then code at 0x40: print "not a DOS program" through
    // int 21h function 9, end through function 4Ch.
    Bytes stub(128, 0);
    const uint8_t header[] = {'M',  'Z',  0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF,
                              0xFF, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
    memcpy(stub.data(), header, sizeof header);
    // The code loads DX with 0x0E, its own length of 14 bytes, to address the text placed right
    // behind it; a change in length must change that operand too.
    const uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                            0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    memcpy(&stub[0x40], code, sizeof code);
    const char text[] = "not a DOS program\r\n$";
    memcpy(&stub[0x40 + sizeof code], text, sizeof text - 1);
    return stub;
}

// Returns an empty raster when the proc block, the local file or the open fails. The block comes
// first because the later calls take it.
Bytes decodeOver(HostFile *file) {
    RecordingHost host;
    host.proc = VwAllocProc();
    if (!host.proc)
        return {};
    VwLocalUp(file, &host.local, host.proc);
    if (!host.local)
        return {};
    host.user1 = reinterpret_cast<uintptr_t>(&host);
    VwSetUser(host.user1, host.user2, host.proc);
    host.registerRoutines();
    if (host.open() != STATUS_OK)
        return {};
    host.decodeAll();
    Bytes raster;
    for (const Line &line : host.lines)
        raster.insert(raster.end(), line.begin(), line.end());
    return raster;
}

Bytes decodeBytes(const Bytes &bytes) {
    FakeHostFile file(bytes);
    return decodeOver(&file.host);
}

Bytes decodeAsOneStream(const Bytes &file, size_t start) {
    Bytes raster;
    size_t at = start;
    // Reading past the end yields 0xFF without moving on, so a count cut off from its value
    // becomes a run of 0xFF.
    auto next = [&]() -> uint8_t { return at < file.size() ? file[at++] : 0xFF; };
    while (raster.size() < kRasterBytes && at < file.size()) {
        uint8_t count = next();
        if (count < 0x80) {
            for (int i = 0; i <= count; i++)
                raster.push_back(next());
        } else {
            uint8_t value = next();
            raster.insert(raster.end(), 257u - count, value);
        }
    }
    // The last run can overshoot by up to 128 bytes, which this trims; short data is filled with
    // 0xFF instead.
    raster.resize(kRasterBytes, 0xFF);
    return raster;
}

namespace {

bool writeBytes(const std::string &path, const Bytes &bytes) {
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write, and its
    // failure counts because buffered bytes may be lost there.
    return fclose(out) == 0 && written;
}

} // namespace

bool writeOneStreamCases(const std::string &dir) {
    bool ok = true;
    for (uint32_t seed = 1; seed <= 6; seed++)
        ok = ok && writeBytes(dir + "/stream-" + std::to_string(seed) + ".mac",
                              paintHeader() + packOneStream(madePicture(seed)));
    // Counts a continuous packer does not write but a peer reads: 0x80, and a
    // last run that passes the picture's end.
    Bytes packed;
    // Each round unpacks to 129 + 5 = 134 bytes. After 386 rounds 116 of the 51840 bytes remain,
    // so the next 0x80 run crosses the picture's end.
    for (int i = 0; i < 400; i++)
        packed = packed + repeatRaw(0x80, static_cast<uint8_t>(i * 13)) +
                 literal(rising(5, static_cast<uint8_t>(i)));
    ok = ok && writeBytes(dir + "/stream-0x80.mac", paintHeader() + packed);
    return ok;
}
