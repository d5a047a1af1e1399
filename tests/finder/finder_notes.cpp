// SPDX-License-Identifier: MIT
// The classes of file the finder tells apart, written out and described for
// the notes: what the module makes of each as stored and as found.
#include <cstdio>
#include <cstring>
#include <string>

#include "finder_cases.h"
#include "fixture_files.h"
#include "macpaint_finder.h"

namespace {

// True only if every byte was written and the close went well. Empty bytes make an empty file and
// count as success, since fwrite then returns 0, the size asked for.
bool writeFile(const std::string &path, const Bytes &bytes) {
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that it runs after a short write too. Its own result counts because
    // buffered bytes can still fail to reach the disk there.
    return fclose(out) == 0 && written;
}

// Binary PBM packs eight pixels to a byte, so 576 pixels make the 72 bytes of a line and the
// raster goes out unchanged behind the head.
bool writePbm(const std::string &path, const Bytes &raster) {
    std::string head = "P4\n576 720\n";
    return writeFile(path, Bytes(head.begin(), head.end()) + raster);
}

// "exact", or how many lines differ and the first of them.
std::string against(const Bytes &have, const Bytes &want) {
    uint32_t differ = 0, first = 0;
    for (uint32_t y = 0; y < 720; y++)
        if (memcmp(&have[y * 72], &want[y * 72], 72) != 0) {
            differ++;
            first = first ? first : y + 1;
        }
    if (differ == 0)
        return "exact";
    return std::to_string(differ) + " lines differ, the first line " + std::to_string(first);
}

Bytes decodeMode(MpfFound *found, uint32_t mode) {
    HostFile *file = mpfOpenHostFile(found, mode);
    Bytes raster = decodeOver(file);
    mpfCloseHostFile(file);
    return raster;
}

} // namespace

bool writeClassCases(const std::string &dir) {
    // An empty meant says that no picture is expected of the file: no .meant.pbm is written for
    // it, and describeCases then leaves out that comparison.
    struct Case {
        std::string name;
        Bytes file;
        Bytes meant;
    };
    Bytes pic = madePicture(101);
    // Something in the top lines, where a wrong start shows first.
    for (size_t i = 0; i < 12 * 72; i++)
        pic[i] = static_cast<uint8_t>(i % 72 < 36 ? 0xFF : i * 7);
    Bytes paint = paintHeader() + packPerLine(pic);
    Bytes stream = paintHeader() + packOneStream(pic);
    Bytes damaged = paint;
    // Bit 2 of the first count byte of lines 200 and 450.
    size_t at = 512;
    // The walk measures the untouched picture, so the flipped bits don't shift the later lines. It
    // relies on packPerLine writing each line as packBits does.
    for (size_t y = 0; y < 720; y++) {
        if (y == 199 || y == 449)
            damaged[at] ^= 0x04;
        at += packBits(&pic[y * 72], 72).size();
    }
    Bytes cut = paint;
    at = 512;
    for (size_t y = 0; y < 399; y++)
        at += packBits(&pic[y * 72], 72).size();
    cut.resize(at + 5); // inside line 400
    Case cases[] = {
        {"zeros-prefix", Bytes(128, 0) + paint, pic},
        {"stub-prefix", dosStub() + paint, pic},
        {"macbinary-1-BINA", macBinaryOf(paint, 1, "BINA"), pic},
        {"macbinary-2-unknown", macBinaryOf(paint, 2, "????"), pic},
        {"macbinary-3-zeros", macBinaryOf(paint, 3, std::string(4, '\0').c_str()), pic},
        {"macbinary-2-pntg", macBinaryOf(paint, 2, "pntg"), pic},
        {"one-stream", stream, pic},
        {"one-stream-macbinary-BINA", macBinaryOf(stream, 2, "BINA"), pic},
        {"damaged", damaged, pic},
        {"cut", cut, pic},
        {"empty", {}, {}},
        {"well-formed", paint, pic},
        {"macpaint-2-version", paintHeader(1060044730) + packPerLine(pic), pic},
        {"macbinary-2-TEXT-holding-a-picture", macBinaryOf(paint, 2, "TEXT"), pic},
        {"macbinary-2-PICT-holding-a-pict",
         macBinaryOf(
             Bytes(512, 0) +
                 Bytes{0x12, 0x34, 0, 0, 0, 0, 0x02, 0xD0, 0x02, 0x40, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00} +
                 randomBytes(4000, 3),
             2, "PICT"),
         {}},
        {"random-10mb", randomBytes(10 * 1024 * 1024, 10), {}},
    };
    // After the first failure ok stays false, and the && skips the remaining writes.
    bool ok = true;
    for (const Case &c : cases) {
        ok = ok && writeFile(dir + "/" + c.name + ".mac", c.file);
        if (!c.meant.empty())
            ok = ok && writePbm(dir + "/" + c.name + ".meant.pbm", c.meant);
    }
    return ok;
}

void describeCases(const std::string &dir) {
    setFixtureDir(dir);
    for (const std::string &name : fixtureNames()) {
        Bytes file, oracle, meant;
        std::string why;
        if (!readFile(dir + "/" + name + ".mac", file))
            continue;
        // Both pictures are optional: without one its comparison is left out, and the reason in
        // why is not printed.
        bool haveOracle = readPbmRaster(dir + "/" + name + ".pbm", oracle, why);
        bool haveMeant = readPbmRaster(dir + "/" + name + ".meant.pbm", meant, why);
        MpfFound *found = mpfFind(file.data(), file.size(), 0);
        Bytes before = decodeMode(found, MPF_PRESENT_AS_STORED);
        Bytes after = decodeMode(found, MPF_PRESENT_AS_FOUND);
        writePbm(dir + "/" + name + ".stored.pbm", before);
        writePbm(dir + "/" + name + ".found.pbm", after);
        printf("### %s (%zu bytes)\n\n", name.c_str(), file.size());
        if (haveOracle)
            printf("- against macptopbm: as stored %s; as found %s\n", against(before, oracle).c_str(),
                   against(after, oracle).c_str());
        else
            printf("- macptopbm: no picture (it refuses the file)\n");
        if (haveMeant)
            printf("- against the picture meant: as stored %s; as found %s\n", against(before, meant).c_str(),
                   against(after, meant).c_str());
        printf("- note: \"%s\"\n", mpfNote(found));
        for (uint32_t i = 0; i < mpfWarningCount(found); i++)
            printf("- warning: %s\n", mpfWarning(found, i));
        // The report's last line brings its own newline, which puts the closing fence on a line by
        // itself.
        printf("\n```\n%s```\n\n", mpfReport(found));
        mpfRelease(found);
    }
}
