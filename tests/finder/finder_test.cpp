// SPDX-License-Identifier: MIT
// The finder over files made in code, as a host uses it: mpfFind, the
// record and texts, and the module driven over the host file it presents.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "finder_cases.h"
#include "fixture_files.h"
#include "macpaint_finder.h"
#include "test_bytes.h"

extern std::string gOracleDir;

namespace {

using Found = std::unique_ptr<MpfFound, decltype(&mpfRelease)>;

Found find(const Bytes &file, uint32_t flags = 0) {
    return Found(mpfFind(file.data(), file.size(), flags), mpfRelease);
}

Bytes presented(const Found &found, uint32_t mode = MPF_PRESENT_AS_FOUND) {
    uint64_t count = 0;
    const uint8_t *bytes = mpfPresentedBytes(found.get(), mode, &count);
    return Bytes(bytes, bytes + count);
}

// The module over the finder's own host file.
Bytes decodeFound(const Found &found, uint32_t mode = MPF_PRESENT_AS_FOUND) {
    HostFile *file = mpfOpenHostFile(found.get(), mode);
    Bytes raster = decodeOver(file);
    mpfCloseHostFile(file);
    return raster;
}

std::string warnings(const Found &found) {
    std::string text;
    for (uint32_t i = 0; i < mpfWarningCount(found.get()); i++)
        text += std::string(mpfWarning(found.get(), i)) + "\n";
    return text;
}

// The first line where two rasters differ, for a failure message; -1 if none.
int firstDifferentLine(const Bytes &have, const Bytes &want) {
    for (size_t y = 0; y < 720; y++)
        if (have.size() < (y + 1) * 72 || want.size() < (y + 1) * 72 ||
            memcmp(&have[y * 72], &want[y * 72], 72) != 0)
            return static_cast<int>(y) + 1;
    return -1;
}

#define EXPECT_PICTURE(have, want) EXPECT_EQ(firstDifferentLine(have, want), -1) << "first line that differs"

Bytes perLineFile(uint32_t seed) {
    return paintHeader() + packPerLine(madePicture(seed));
}

std::vector<std::pair<std::string, Bytes>> wellFormedFiles() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string &dir : {std::string(MACPAINT_FIXTURE_DIR), std::string(MACPAINT_NETPBM_DIR)}) {
        setFixtureDir(dir);
        for (const std::string &name : fixtureNames()) {
            Bytes file;
            if (readFile(dir + "/" + name + ".mac", file))
                files.emplace_back(name, file);
        }
    }
    for (uint32_t seed = 1; seed <= 24; seed++)
        files.emplace_back("made " + std::to_string(seed), perLineFile(seed));
    for (uint32_t seed = 1; seed <= 4; seed++)
        files.emplace_back("noise " + std::to_string(seed),
                           paintHeader() + packPerLine(randomBytes(kRasterBytes, seed)));
    Bytes padded = perLineFile(40);
    padded.resize((padded.size() + 511) / 512 * 512 + 512, 0);
    files.emplace_back("padded", padded);
    files.emplace_back("macbinary PNTG", macBinaryOf(perLineFile(41), 2, "PNTG", "picture", rising(300)));
    files.emplace_back("macbinary III PNTG", macBinaryOf(perLineFile(42), 3, "PNTG"));
    files.emplace_back("MacPaint 2.0 version", paintHeader(1060044730) + packPerLine(madePicture(43)));
    return files;
}

// The library a host runs with says its version, the project's one version,
// as the header it was built with does.
TEST(FinderVersion, TheLibraryAnswersTheProjectVersionAsTheHeaderGivesIt) {
    EXPECT_STREQ(mpfVersion(), PROJECT_VERSION_TEXT);
    EXPECT_STREQ(mpfVersion(), MPF_VERSION_STRING);
    EXPECT_EQ(mpfVersionNumber(), static_cast<uint32_t>(MPF_VERSION_NUMBER));
    EXPECT_EQ(std::to_string(mpfVersionNumber() / 10000) + "." +
                  std::to_string(mpfVersionNumber() / 100 % 100) + "." +
                  std::to_string(mpfVersionNumber() % 100),
              PROJECT_VERSION_TEXT);
}

TEST(FinderAsStored, EveryWellFormedFileGoesOverByteForByteInBothModes) {
    auto files = wellFormedFiles();
    ASSERT_GT(files.size(), 35u);
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        Found found = find(file);
        ASSERT_TRUE(found);
        const MpfRecord &r = *mpfRecordOf(found.get());
        EXPECT_EQ(r.verdict, MPF_VERDICT_CONVERT);
        EXPECT_EQ(r.start, MPF_START_AS_STORED);
        EXPECT_EQ(r.packing, MPF_PACKING_PER_LINE);
        EXPECT_EQ(r.end, MPF_END_WHOLE);
        EXPECT_EQ(presented(found, MPF_PRESENT_AS_FOUND), file);
        EXPECT_EQ(presented(found, MPF_PRESENT_AS_STORED), file);
        EXPECT_STREQ(mpfNote(found.get()), "");
        EXPECT_EQ(warnings(found), "");
        EXPECT_PICTURE(decodeFound(found), decodeBytes(file));
    }
}

TEST(FinderAsStored, PaddingAndTheHeaderVersionAreNoCauseForWarning) {
    Bytes file = paintHeader(1060044730) + packPerLine(madePicture(5));
    size_t dataEnd = file.size();
    file.resize(dataEnd + 700, 0);
    Found found = find(file);
    const MpfRecord &r = *mpfRecordOf(found.get());
    EXPECT_EQ(r.trailingBytes, 700u);
    EXPECT_EQ(r.dataEndOffset, dataEnd);
    EXPECT_EQ(r.headerVersion, 0x3F2EFFBAu);
    EXPECT_NE(std::string(mpfReport(found.get())).find("header-version: 0x3f2effba\n"), std::string::npos);
    EXPECT_EQ(warnings(found), "");
}

struct StartCase {
    const char *name;
    Bytes file;
    uint32_t start;
    uint32_t synthesized;
    const char *note; // a part of the note
};

std::vector<StartCase> startCases() {
    Bytes pic = madePicture(7);
    Bytes paint = paintHeader() + packPerLine(pic);
    Bytes paintP = paint; // the header's own byte 65 is 'P'
    paintP[65] = 'P';
    Bytes paintNotP = paint;
    paintNotP[65] = 'x';
    return {
        {"zeros prefix", Bytes(128, 0) + paint, MPF_START_PREFIX, 0,
         "skipped a 128-byte prefix (zero bytes)"},
        {"DOS stub prefix", dosStub() + paint, MPF_START_PREFIX, 0,
         "skipped a 128-byte prefix (a DOS program)"},
        {"other prefix", rising(128, 3, 5) + paint, MPF_START_PREFIX, 0, "(not MacBinary)"},
        {"MacBinary I BINA", macBinaryOf(paint, 1, "BINA"), MPF_START_MACBINARY, 0,
         "skipped a MacBinary I header of type 'BINA'"},
        {"MacBinary II ????", macBinaryOf(paint, 2, "????"), MPF_START_MACBINARY, 0,
         "skipped a MacBinary II header of type '??\?\?'"},
        {"MacBinary III zeros", macBinaryOf(paint, 3, "\0\0\0\0"), MPF_START_MACBINARY, 0,
         "skipped a MacBinary III header of type '\\x00\\x00\\x00\\x00'"},
        {"MacBinary II pntg", macBinaryOf(paint, 2, "pntg"), MPF_START_MACBINARY, 0, "of type 'pntg'"},
        {"MacBinary I pntg", macBinaryOf(paint, 1, "pntg"), MPF_START_MACBINARY, 0, "MacBinary I header"},
        {"MacBinary II TEXT holding a picture", macBinaryOf(paint, 2, "TEXT"), MPF_START_MACBINARY, 0,
         "skipped the header of a MacBinary II file of type 'TEXT' and creator 'MPNT', whose data fork holds "
         "a "
         "MacPaint picture"},
        {"MacBinary II PICT holding a picture", macBinaryOf(paint, 2, "PICT"), MPF_START_AS_STORED, 0,
         "a MacBinary II file of type 'PICT' and creator 'MPNT': its data fork holds a MacPaint picture"},
        {"header at 0 with 'P' at 65", paintP, MPF_START_AT_ZERO, 1, "read the header at 0"},
        {"zeros prefix, header with 'P' at 65", Bytes(128, 0) + paintP, MPF_START_PREFIX, 1,
         "(zero bytes); presented behind a neutral 128-byte header"},
        {"MacBinary BINA, header with 'P' at 65", macBinaryOf(paintP, 2, "BINA"), MPF_START_MACBINARY, 1,
         "'BINA'"},
        {"MacBinary ????, header 'x' at 65", macBinaryOf(paintNotP, 3, "????"), MPF_START_MACBINARY, 0,
         "'?\?\?\?'"},
    };
}

TEST(FinderStart, AStartThatReadsCleanlyWinsAndTheModuleReadsThePicture) {
    Bytes pic = madePicture(7);
    for (const StartCase &c : startCases()) {
        SCOPED_TRACE(c.name);
        Found found = find(c.file);
        const MpfRecord &r = *mpfRecordOf(found.get());
        EXPECT_EQ(r.verdict, MPF_VERDICT_CONVERT);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.synthesizedHeader, c.synthesized);
        EXPECT_EQ(r.presentedDataOffset, c.synthesized ? 640u : c.start == MPF_START_AS_STORED ? 640u : 512u);
        EXPECT_EQ(r.linesCrossingPresented, 0u);
        EXPECT_EQ(r.otherFormat[0], '\0');
        EXPECT_NE(std::string(mpfNote(found.get())).find(c.note), std::string::npos) << mpfNote(found.get());
        const char *const startNames[] = {"as-stored", "macbinary", "prefix", "none", "at-zero"};
        EXPECT_NE(
            std::string(mpfReport(found.get())).find(std::string("\nstart: ") + startNames[c.start] + "\n"),
            std::string::npos);
        EXPECT_EQ(warnings(found), "");
        EXPECT_PICTURE(decodeFound(found), pic);
        // As stored, the module reads the file by its own rule.
        EXPECT_EQ(presented(found, MPF_PRESENT_AS_STORED), c.file);
        EXPECT_PICTURE(decodeFound(found, MPF_PRESENT_AS_STORED), decodeBytes(c.file));
    }
}

TEST(FinderStart, TheRecordNamesTheMacBinaryWrapper) {
    Bytes paint = paintHeader() + packPerLine(madePicture(8));
    Bytes resource = rising(333);
    Found found = find(macBinaryOf(paint, 3, "BINA", "My \\ pic\xa5", resource));
    const MpfRecord &r = *mpfRecordOf(found.get());
    EXPECT_EQ(r.macBinaryVersion, 3u);
    EXPECT_STREQ(r.macBinaryName, "My \\ pic\xa5");
    EXPECT_EQ(r.macBinaryNameBytes, 9u);
    EXPECT_STREQ(r.macBinaryType, "BINA");
    EXPECT_STREQ(r.macBinaryCreator, "MPNT");
    EXPECT_EQ(r.dataForkBytes, paint.size());
    EXPECT_EQ(r.resourceForkBytes, 333u);
    EXPECT_EQ(r.headerOffset, 128u);
    EXPECT_EQ(r.dataOffset, 640u);
    EXPECT_EQ(r.storedDataOffset, 512u);
    std::string report = mpfReport(found.get());
    for (const char *line : {"macbinary: III\n", "macbinary-name: My \\\\ pic\\xa5\n",
                             "macbinary-type: BINA\n", "start: macbinary\n", "data-start: 640\n",
                             "stored-data-start: 512\n", "resource-fork-bytes: 333\n", "packing: per-line\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    // The keys, in the order the header promises.
    std::string keys;
    for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1)
        keys += report.substr(at, report.find(':', at) - at) + " ";
    EXPECT_EQ(keys,
              "verdict format file-bytes start start-reason header-offset data-start stored-data-start "
              "presented-bytes presented-data-start synthesized-header macbinary macbinary-name "
              "macbinary-type macbinary-creator data-fork-bytes resource-fork-bytes header-version packing "
              "lines-crossing-stored lines-crossing-presented first-crossing-lines runs-split end data-end "
              "data-end-line trailing-bytes count-0x80-runs note ");
}

TEST(FinderOneStream, TheStreamReSplitAtTheLineEndsGivesThePicturePacked) {
    struct Case {
        std::string name;
        Bytes pic;
    };
    std::vector<Case> cases;
    for (uint32_t seed = 1; seed <= 12; seed++)
        cases.push_back({"made " + std::to_string(seed), madePicture(seed)});
    cases.push_back({"white", Bytes(kRasterBytes, 0)});
    cases.push_back({"noise", randomBytes(kRasterBytes, 9)});
    setFixtureDir(MACPAINT_NETPBM_DIR);
    for (const std::string &name : fixtureNames()) {
        Bytes raster;
        std::string why;
        if (readPbmRaster(std::string(MACPAINT_NETPBM_DIR) + "/" + name + ".pbm", raster, why))
            cases.push_back({"netpbm " + name, raster});
    }
    for (const Case &c : cases) {
        Bytes stream = paintHeader() + packOneStream(c.pic);
        Bytes padded = stream;
        padded.resize((stream.size() + 511) / 512 * 512, 0);
        for (const auto &[how, file] :
             std::vector<std::pair<const char *, Bytes>>{{"bare", stream},
                                                         {"padded", padded},
                                                         {"MacBinary BINA", macBinaryOf(stream, 2, "BINA")},
                                                         {"zeros prefix", Bytes(128, 0) + stream}}) {
            SCOPED_TRACE(c.name + ", " + how);
            Found found = find(file);
            const MpfRecord &r = *mpfRecordOf(found.get());
            EXPECT_EQ(r.verdict, MPF_VERDICT_CONVERT);
            EXPECT_EQ(r.packing, MPF_PACKING_ONE_STREAM);
            EXPECT_GE(r.linesCrossingStored, 72u);
            EXPECT_EQ(r.linesCrossingPresented, 0u);
            EXPECT_EQ(r.end, MPF_END_WHOLE);
            EXPECT_GT(r.runsSplit, 0u);
            EXPECT_NE(std::string(mpfNote(found.get())).find("re-split"), std::string::npos);
            EXPECT_EQ(warnings(found), "");
            EXPECT_PICTURE(decodeFound(found), c.pic);
            EXPECT_EQ(presented(found, MPF_PRESENT_AS_STORED), file);
        }
    }
}

TEST(FinderOneStream, CountsThatOnlyAStreamReaderKnowsAreSplitAsItReadsThem) {
    // 0x80 makes 129 copies; the last run passes the picture's end.
    Bytes packed;
    for (int i = 0; i < 400; i++)
        packed = packed + repeatRaw(0x80, static_cast<uint8_t>(i * 13)) +
                 literal(rising(5, static_cast<uint8_t>(i)));
    Bytes file = paintHeader() + packed;
    Found found = find(file);
    const MpfRecord &r = *mpfRecordOf(found.get());
    EXPECT_EQ(r.packing, MPF_PACKING_ONE_STREAM);
    EXPECT_PICTURE(decodeFound(found), decodeAsOneStream(file, 512));
}

TEST(FinderOneStream, TheModuleOverThePresentedFileGivesWhatNetpbmDecodes) {
    if (gOracleDir.empty())
        GTEST_SKIP() << "no --oracle folder";
    setFixtureDir(gOracleDir);
    std::vector<std::string> names = fixtureNames();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Bytes file, raster;
        std::string why;
        ASSERT_TRUE(readFile(gOracleDir + "/" + name + ".mac", file));
        ASSERT_TRUE(readPbmRaster(gOracleDir + "/" + name + ".pbm", raster, why)) << why;
        Found found = find(file);
        EXPECT_EQ(mpfRecordOf(found.get())->packing, MPF_PACKING_ONE_STREAM);
        EXPECT_PICTURE(decodeFound(found), raster);
        // The module's own reading of the same file is not that picture.
        EXPECT_NE(firstDifferentLine(decodeBytes(file), raster), -1);
    }
}

// A line-by-line file in which the last run of `lines` lines makes one byte
// too many: each of them crosses, and only it.
Bytes overshootingFile(uint32_t lines) {
    Bytes pic = madePicture(11);
    Bytes packed;
    for (uint32_t y = 0; y < 720; y++) {
        Bytes line = packBits(&pic[y * 72], 72);
        size_t last = 0;
        for (size_t i = 0; i < line.size(); i += line[i] < 0x80 ? line[i] + 2u : 2u)
            last = i;
        bool longer = line[last] < 0x80 ? line[last] < 0x7F : line[last] > 0x81;
        if (y % 9 == 4 && lines > 0 && longer) {
            if (line[last] < 0x80)
                line.push_back(0x3C); // a literal one byte longer
            line[last] = static_cast<uint8_t>(line[last] < 0x80 ? line[last] + 1 : line[last] - 1);
            lines--;
        }
        packed = packed + line;
    }
    return paintHeader() + packed;
}

TEST(FinderDamage, AFewCrossingsAreDamageAndGoOverAsStored) {
    Bytes pic = madePicture(21);
    Bytes good = paintHeader() + packPerLine(pic);
    // A bit flipped in the first count byte of lines 100 and 300.
    Bytes bad = good;
    std::vector<size_t> lineStart;
    size_t at = 512;
    for (size_t y = 0; y < 720; y++) {
        lineStart.push_back(at);
        at += packBits(&pic[y * 72], 72).size();
    }
    for (size_t y : {99u, 299u})
        bad[lineStart[y]] = static_cast<uint8_t>(bad[lineStart[y]] ^ 0x04);
    Found found = find(bad);
    const MpfRecord &r = *mpfRecordOf(found.get());
    EXPECT_EQ(r.packing, MPF_PACKING_DAMAGED);
    EXPECT_EQ(r.verdict, MPF_VERDICT_DOUBTFUL);
    EXPECT_GT(r.linesCrossingStored, 0u);
    EXPECT_LT(r.linesCrossingStored, 72u);
    EXPECT_EQ(r.linesCrossingPresented, r.linesCrossingStored);
    EXPECT_GE(r.firstCrossingLines[0], 100u);
    EXPECT_EQ(presented(found), bad);
    EXPECT_STREQ(mpfNote(found.get()), "");
    std::string text = warnings(found);
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(r.firstCrossingLines[0])), std::string::npos) << text;
}

TEST(FinderDamage, SeventyOneCrossingLinesAreDamageAndSeventyTwoAStream) {
    Found below = find(overshootingFile(71));
    EXPECT_EQ(mpfRecordOf(below.get())->linesCrossingStored, 71u);
    EXPECT_EQ(mpfRecordOf(below.get())->packing, MPF_PACKING_DAMAGED);
    EXPECT_EQ(presented(below), overshootingFile(71));
    Found at = find(overshootingFile(72));
    EXPECT_EQ(mpfRecordOf(at.get())->linesCrossingStored, 72u);
    EXPECT_EQ(mpfRecordOf(at.get())->packing, MPF_PACKING_ONE_STREAM);
}

TEST(FinderEnds, ACutFileSaysWhereItWasCut) {
    Bytes pic = madePicture(22);
    size_t at = 512;
    for (size_t y = 0; y < 299; y++)
        at += packBits(&pic[y * 72], 72).size();
    Bytes file = perLineFile(22);
    file.resize(at + 3); // inside line 300
    Found found = find(file);
    const MpfRecord &r = *mpfRecordOf(found.get());
    EXPECT_EQ(r.verdict, MPF_VERDICT_DOUBTFUL);
    EXPECT_EQ(r.end, MPF_END_CUT);
    EXPECT_EQ(r.cutLine, 300u);
    EXPECT_EQ(r.start, MPF_START_AS_STORED);
    EXPECT_EQ(presented(found), file);
    EXPECT_NE(warnings(found).find("cut: its data end in line 300 of 720"), std::string::npos)
        << warnings(found);

    // Bytes still arriving: no fault.
    Found partial = find(file, MPF_FIND_PARTIAL);
    EXPECT_EQ(mpfRecordOf(partial.get())->verdict, MPF_VERDICT_CONVERT);
    EXPECT_EQ(warnings(partial), "");

    // Cut behind a prefix: the start still found.
    Found prefixed = find(Bytes(128, 0) + file);
    EXPECT_EQ(mpfRecordOf(prefixed.get())->start, MPF_START_PREFIX);
    EXPECT_EQ(mpfRecordOf(prefixed.get())->cutLine, 300u);
    EXPECT_NE(warnings(prefixed).find("line 300 of 720"), std::string::npos) << warnings(prefixed);
    // A start chosen on part of a picture is said to be less sure; no
    // message names a host's option.
    EXPECT_NE(warnings(prefixed).find("may be wrong"), std::string::npos) << warnings(prefixed);
    EXPECT_EQ(warnings(found).find("may be wrong"), std::string::npos) << warnings(found);
    EXPECT_EQ(warnings(prefixed).find("--"), std::string::npos) << warnings(prefixed);
}

// No data at all is no picture, never a black one.
TEST(FinderEnds, NoDataIsNoPicture) {
    for (const Bytes &file : {Bytes{}, paintHeader(), randomBytes(100, 5), randomBytes(513, 6)}) {
        SCOPED_TRACE(file.size());
        Found found = find(file);
        EXPECT_EQ(mpfRecordOf(found.get())->verdict, MPF_VERDICT_REFUSE);
        MpfExamination *e = mpfExamine(file.data(), file.size(), 0);
        EXPECT_EQ(mpfAnswerOf(e)->answer, MPF_ANSWER_NONE);
        EXPECT_EQ(mpfAnswerOf(e)->why, MPF_WHY_NO_DATA);
        EXPECT_STREQ(mpfDescribe(e), "no picture: the file holds no picture data");
        mpfEndExamination(e);
    }
}

TEST(FinderPartial, EveryPrefixOfAWellFormedFileHasTheSameVerdict) {
    for (const Bytes &file : {perLineFile(30), macBinaryOf(perLineFile(31), 2, "PNTG")}) {
        for (size_t count = 0; count <= file.size(); count += count < 1024 ? 61 : 997) {
            SCOPED_TRACE(count);
            Bytes prefix(file.begin(), file.begin() + count);
            Found found = find(prefix, MPF_FIND_PARTIAL);
            const MpfRecord &r = *mpfRecordOf(found.get());
            ASSERT_EQ(r.verdict, MPF_VERDICT_CONVERT);
            ASSERT_EQ(r.start, MPF_START_AS_STORED);
            ASSERT_EQ(presented(found), prefix);
            ASSERT_EQ(warnings(found), "");
        }
    }
}

Bytes pictHeader(bool version2) {
    // Size, frame, then the version opcodes.
    Bytes pict = {0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x02, 0xD0, 0x02, 0x40};
    if (version2)
        pict = pict + Bytes{0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE};
    else
        pict = pict + Bytes{0x11, 0x01, 0x01, 0x00, 0x0A};
    return pict + randomBytes(3000, 5);
}

TEST(FinderRefuse, OtherFormatsAndNoiseFarTooLargeAreRefused) {
    Bytes elf = Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0} + randomBytes(9000, 1);
    Bytes pe = Bytes(256, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[60] = 0x80;
    pe[0x80] = 'P';
    pe[0x81] = 'E';
    pe = pe + randomBytes(9000, 2);
    Bytes machO = Bytes{0xCF, 0xFA, 0xED, 0xFE} + randomBytes(9000, 3);
    Bytes text(4000, 'a');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<uint8_t>(i % 61 == 60 ? '\n' : 'a' + i % 26);
    struct Case {
        const char *name;
        Bytes file;
        const char *what;
    };
    const Case cases[] = {
        {"random 10 MB", randomBytes(10 * 1024 * 1024, 77), "far larger"},
        {"PICT 1", Bytes(512, 0) + pictHeader(false), "PICT picture (version 1)"},
        {"PICT 2 without its 512 bytes", pictHeader(true), "PICT picture without its 512-byte header"},
        {"PICT 1 without its 512 bytes", pictHeader(false), "PICT picture (version 1) without"},
        {"ELF", elf, "ELF"},
        {"PE", pe, "PE"},
        {"Mach-O", machO, "Mach-O"},
        {"MacBinary of a PICT", macBinaryOf(Bytes(512, 0) + pictHeader(true), 2, "PICT"), "holding a PICT"},
        {"MacBinary of text", macBinaryOf(text, 2, "TEXT"), "type 'TEXT'"},
        {"MacBinary BINA of text", macBinaryOf(text, 1, "BINA"), "holding a text file"},
        {"text", text, "text"},
        // Random bytes of a picture's size read as a stream too, behind the
        // zero bytes a header begins with.
        {"noise after a zero version", Bytes(4, 0) + randomBytes(30000, 23), "neither line by line"},
        {"noise after a zero header", Bytes(512, 0) + randomBytes(28000, 24), "neither line by line"},
        {"noise", randomBytes(40000, 25), "neither line by line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Found found = find(c.file);
        const MpfRecord &r = *mpfRecordOf(found.get());
        EXPECT_EQ(r.verdict, MPF_VERDICT_REFUSE);
        EXPECT_NE(std::string(r.otherFormat).find(c.what), std::string::npos) << r.otherFormat;
        EXPECT_LE(presented(found).size(), 256u * 1024);
        EXPECT_NE(std::string(mpfReport(found.get())).find("verdict: refuse\n"), std::string::npos);
    }
}

TEST(FinderOneStream, AStreamBehindAHeaderOfNoZeroPaddingIsStillOne) {
    for (uint32_t seed = 31; seed <= 34; seed++) {
        SCOPED_TRACE(seed);
        Bytes header = paintHeader();
        for (size_t i = 4 + 38 * 8; i < header.size(); i++)
            header[i] = static_cast<uint8_t>(i * 7 + seed);
        Found found = find(header + packOneStream(madePicture(seed)));
        const MpfRecord &r = *mpfRecordOf(found.get());
        EXPECT_EQ(r.packing, MPF_PACKING_ONE_STREAM);
        EXPECT_EQ(r.verdict, MPF_VERDICT_CONVERT);
    }
}

TEST(FinderRefuse, DataThatReadCleanlyWinOverSizeAndSignatures) {
    Bytes big = perLineFile(50) + randomBytes(3 * 1024 * 1024, 4);
    EXPECT_EQ(mpfRecordOf(find(big).get())->verdict, MPF_VERDICT_CONVERT);
    // A header whose version bytes spell another format's signature.
    Bytes gif = perLineFile(51);
    memcpy(gif.data(), "GIF89a", 6);
    Found found = find(gif);
    EXPECT_EQ(mpfRecordOf(found.get())->verdict, MPF_VERDICT_CONVERT);
    EXPECT_STREQ(mpfRecordOf(found.get())->otherFormat, "");
}

TEST(FinderHostFile, ReadsAndSeeksAsAHostFileDoes) {
    Bytes file = perLineFile(60);
    Found found = find(file);
    HostFile *host = mpfOpenHostFile(found.get(), MPF_PRESENT_AS_FOUND);
    ASSERT_NE(host, nullptr);
    uint8_t buffer[4096];
    uint32_t delivered = 99;
    host->read(host, buffer, 16, &delivered);
    EXPECT_EQ(delivered, 16u);
    EXPECT_EQ(hex(buffer, 16), hex(file.data(), 16));
    host->seek(host, HOST_SEEK_FROM_START, static_cast<uint32_t>(file.size() - 10));
    host->read(host, buffer, 4096, &delivered);
    EXPECT_EQ(delivered, 10u);
    EXPECT_EQ(hex(buffer, 10), hex(file.data() + file.size() - 10, 10));
    host->read(host, buffer, 4096, &delivered);
    EXPECT_EQ(delivered, 0u);
    host->seek(host, HOST_SEEK_FROM_START, 0xFFFFFFF0u);
    host->read(host, buffer, 4096, &delivered);
    EXPECT_EQ(delivered, 0u);
    host->seek(host, HOST_SEEK_FROM_START, 512);
    host->read(host, buffer, 8, &delivered);
    EXPECT_EQ(hex(buffer, 8), hex(file.data() + 512, 8));
    mpfCloseHostFile(host);
}

TEST(FinderRobust, MangledFilesAreReadWithinBounds) {
    std::mt19937 random(1234);
    Bytes seedFiles[] = {perLineFile(70), paintHeader() + packOneStream(madePicture(71)),
                         macBinaryOf(perLineFile(72), 2, "BINA")};
    for (int round = 0; round < 600; round++) {
        Bytes file = seedFiles[round % 3];
        int edits = 1 + random() % 8;
        for (int e = 0; e < edits; e++)
            file[random() % file.size()] = static_cast<uint8_t>(random());
        file.resize(random() % (file.size() + 1));
        for (uint32_t flags : {0u, MPF_FIND_PARTIAL}) {
            Found found = find(file, flags);
            ASSERT_TRUE(found);
            const MpfRecord &r = *mpfRecordOf(found.get());
            ASSERT_LE(r.verdict, MPF_VERDICT_REFUSE);
            ASSERT_LE(r.dataEndOffset, file.size());
            ASSERT_EQ(r.trailingBytes, file.size() - r.dataEndOffset);
            if (r.packing == MPF_PACKING_ONE_STREAM || r.start == MPF_START_MACBINARY ||
                r.start == MPF_START_PREFIX || r.start == MPF_START_AT_ZERO) {
                ASSERT_EQ(r.linesCrossingPresented, 0u);
            }
        }
    }
}

} // namespace
