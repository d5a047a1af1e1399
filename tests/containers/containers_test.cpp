// SPDX-License-Identifier: MIT
// The container layer read as a host reads it, through mpfOpenContainer:
// containers made here from their formats, and (given a folder on the
// command line) those that the real tools made at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "container_makers.h"
#include "macpaint_finder.h"

namespace {

// Tests the container reader by building or loading an input, opening it through Opened and
// comparing the kind, entries, fork bytes and messages with what went in. Tests of the first group
// need no files, as container_makers builds their input. The MadeContainers tests read a folder
// whose path main stores here before the run, and are skipped while it is empty. Hostile cases
// take a good input, damage one known field, and expect both a telling message and whatever
// entries can still be read.
std::string madeDir; // tools/make-container-volumes.sh's folder, or "" when not given

struct Opened {
    MpfContainer *c;
    explicit Opened(const Bytes &bytes) : c(mpfOpenContainer(bytes.data(), bytes.size())) {}
    explicit Opened(MpfContainer *opened) : c(opened) {}
    ~Opened() { mpfCloseContainer(c); }
    uint32_t count() const { return mpfEntryCount(c); }
    const MpfEntry &at(uint32_t i) const { return *mpfEntryAt(c, i); }
    Bytes data(uint32_t i) const { return Bytes(at(i).dataFork, at(i).dataFork + at(i).dataForkBytes); }
    std::string messages() const {
        std::string all;
        for (uint32_t i = 0; i < mpfContainerMessageCount(c); ++i)
            all += std::string(mpfContainerMessage(c, i)) + "\n";
        return all;
    }
    /* The entry at `path`, or -1. */
    int find(const std::string &path) const {
        for (uint32_t i = 0; i < count(); ++i)
            if (path == at(i).path)
                return static_cast<int>(i);
        return -1;
    }
};

// A file that can't be opened gives an empty vector and no error, so a missing fixture shows up as
// a failed comparison later.
Bytes readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Type and creator stay at the MacFile defaults, PNTG and MPNT. The resource fork of 300 bytes is
// what the tests later look for in resourceForkBytes.
MacFile picture(const std::string &name, uint32_t seed) {
    MacFile f;
    f.name = name;
    f.data = makePicture(seed);
    f.resource = Bytes(300, 0x5A);
    return f;
}

// Checks the packer against the decoder, so that a fault in the generated pictures is not taken
// for one in the container reader.
TEST(ContainerMakers, PictureDecodesToItsRaster) {
    const Bytes file = makePicture(3);
    EXPECT_EQ(decodePicture(file.data(), file.size()), pictureRaster(3));
}

TEST(Containers, BareFileIsNoContainer) {
    const Opened o(makePicture(1));
    EXPECT_STREQ(mpfContainerKind(o.c), "");
    EXPECT_EQ(mpfContainerKindCode(o.c), MPF_CONTAINER_NONE);
    EXPECT_EQ(o.count(), 0u);
}

// A picture whose bytes happen to hold a volume's signature at 1024, or a
// header that looks like a DiskCopy image's, is still a bare picture.
TEST(Containers, PicturesThatLookLikeContainersAreNone) {
    // 0xD2D7 is the same word makeMfsVolume writes at 1024. Only the signature is planted here,
    // without a plausible volume behind it, so the reader must look at more than these two bytes.
    for (const uint32_t signature : {0x4244u, 0xD2D7u, 0x482Bu}) {
        Bytes file = makePicture(9);
        putBe16(file, 1024, signature);
        const Opened o(file);
        EXPECT_STREQ(mpfContainerKind(o.c), "") << std::hex << signature;
    }
    // A fresh picture, without the planted signature. Offsets 64 and 82 are those where
    // makeDiskCopy puts the volume size and its closing word; 0x00020000 is 256 sectors of 512
    // bytes.
    Bytes file = makePicture(9);
    putBe32(file, 64, 0x00020000); // a "data size" of whole sectors
    putBe16(file, 82, 0x0100);     // and the image format's private word
    const Opened o(file);
    EXPECT_STREQ(mpfContainerKind(o.c), "");
}

// Each single-file wrapper gives the picture back byte for byte, with its
// name, type and creator.
TEST(Containers, WrappersGiveTheFileBack) {
    const MacFile f = picture("Pic \x8e", 7); // Mac Roman e-acute
    struct Case {
        const char *name;
        Bytes bytes;
        const char *kind;
        uint32_t code;
    } cases[] = {
        {"BinHex", makeBinHex(f), "a BinHex 4.0 file", MPF_CONTAINER_BINHEX},
        {"BinHex without runs", makeBinHex(f, false), "a BinHex 4.0 file", MPF_CONTAINER_BINHEX},
        {"AppleSingle 1", makeAppleSingle(f, 1), "an AppleSingle file", MPF_CONTAINER_APPLESINGLE},
        {"AppleSingle 2", makeAppleSingle(f, 2), "an AppleSingle file", MPF_CONTAINER_APPLESINGLE},
        {"MacBinary of BinHex", makeMacBinary({"p.hqx", "TEXT", "BnHq", makeBinHex(f), {}}),
         "a BinHex 4.0 file in a MacBinary file", MPF_CONTAINER_MACBINARY},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_STREQ(mpfContainerKind(o.c), k.kind);
        EXPECT_EQ(mpfContainerKindCode(o.c), k.code);
        ASSERT_EQ(o.count(), 1u) << o.messages();
        EXPECT_STREQ(o.at(0).path, "Pic \xc3\xa9");
        EXPECT_STREQ(o.at(0).type, "PNTG");
        EXPECT_STREQ(o.at(0).creator, "MPNT");
        EXPECT_EQ(o.at(0).resourceForkBytes, 300u);
        EXPECT_EQ(o.data(0), f.data);
        EXPECT_EQ(o.at(0).problems, 0u);
        EXPECT_EQ(mpfContainerMessageCount(o.c), 0u) << o.messages();
    }
}

// The run-length escape: a literal 0x90, runs of 0x90, runs longer than 255.
TEST(Containers, BinHexRunLengthEscape) {
    MacFile f = picture("Runs", 1);
    // Covers the escape at its edges: four 0x90 in a row, one alone between other bytes, and one
    // at the very end. The 700 equal bytes exceed a one-byte count, so makeBinHex splits them into
    // 255, 255 and 190.
    f.data = Bytes{0x90, 0x90, 0x90, 0x90, 1, 0x90, 2, 2, 2};
    f.data.insert(f.data.end(), 700, 0x41);
    f.data.push_back(0x90);
    const Opened o(makeBinHex(f));
    ASSERT_EQ(o.count(), 1u);
    EXPECT_EQ(o.data(0), f.data);
}

// A bad CRC is said and the file still offered.
TEST(Containers, BinHexBadCrcStillOffered) {
    const MacFile f = picture("Pic", 2);
    // Packed without runs, so a position in the text maps almost evenly to one in the stream, four
    // characters to three bytes.
    const Bytes good = makeBinHex(f, false);
    for (const char *part : {"header", "data fork"}) {
        SCOPED_TRACE(part);
        /* Change one character of the text inside the part (six bits). */
        Bytes bad = good;
        const size_t start = std::string(good.begin(), good.end()).find(':') + 1;
        // The text before the first colon holds no other colon, so `start` is the first coded
        // character. Character 3 falls in the name, which leaves the sizes intact, and character
        // 4000 lies far beyond the 23-byte header, inside the data fork.
        const size_t at = start + (std::strcmp(part, "header") == 0 ? 3 : 4000);
        // Both letters are in the BinHex alphabet and the new one differs from the old, so just
        // the CRC can complain, not the character decoding.
        bad[at] = bad[at] == 'A' ? 'B' : 'A';
        const Opened o(bad);
        ASSERT_EQ(o.count(), 1u);
        EXPECT_NE(o.messages().find(std::string("CRC of the ") + part), std::string::npos) << o.messages();
        // The one problem is counted on the entry as well as told in the container's messages,
        // while the fork keeps its full length.
        EXPECT_EQ(o.at(0).problems, 1u);
        EXPECT_EQ(o.at(0).dataForkBytes, f.data.size());
    }
}

TEST(Containers, AppleDoubleNamesTheFileBeside) {
    const MacFile f = picture("Beside", 4);
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        const Bytes header = makeAppleSingle(f, version, true);
        const Opened alone(header);
        EXPECT_STREQ(mpfContainerKind(alone.c), "an AppleDouble header file");
        EXPECT_EQ(mpfContainerKindCode(alone.c), MPF_CONTAINER_APPLEDOUBLE);
        ASSERT_EQ(alone.count(), 1u);
        EXPECT_EQ(alone.at(0).dataForkBytes, 0u);
        MpfContainer *pair =
            mpfOpenAppleDouble(header.data(), header.size(), f.data.data(), f.data.size(), "Other");
        ASSERT_EQ(mpfEntryCount(pair), 1u);
        const MpfEntry &e = *mpfEntryAt(pair, 0);
        EXPECT_STREQ(e.path, "Beside");
        EXPECT_STREQ(e.type, "PNTG");
        EXPECT_EQ(Bytes(e.dataFork, e.dataFork + e.dataForkBytes), f.data);
        mpfCloseContainer(pair);
    }
    /* Without a name in the header, the beside file's name stands. */
    MacFile unnamed = f;
    unnamed.name.clear();
    const Bytes bare = makeAppleSingle(unnamed, 2, true);
    MpfContainer *named = mpfOpenAppleDouble(bare.data(), bare.size(), f.data.data(), f.data.size(), "Other");
    ASSERT_EQ(mpfEntryCount(named), 1u);
    EXPECT_STREQ(mpfEntryAt(named, 0)->path, "Other");
    mpfCloseContainer(named);
    const Bytes notHeader = makePicture(1);
    MpfContainer *pair =
        mpfOpenAppleDouble(notHeader.data(), notHeader.size(), f.data.data(), f.data.size(), "x");
    EXPECT_EQ(mpfEntryCount(pair), 0u);
    EXPECT_EQ(mpfContainerMessageCount(pair), 1u);
    mpfCloseContainer(pair);
}

// Seven files picked for their edge cases: two names that differ only in case, a picture whose
// type is not PNTG, and a file with both forks empty, for which the maker stores first block 0.
std::vector<MacFile> mfsFiles() {
    std::vector<MacFile> files;
    for (uint32_t i = 0; i < 6; ++i)
        files.push_back(picture("Picture " + std::to_string(i), 10 + i));
    files[2].name = "PICTURE 1"; // case only: must not share a path with "Picture 1"
    files[3].type = "TEXT";
    files.push_back({"Empty", "TEXT", "ttxt", {}, {}});
    return files;
}

// Expects the entries in the order the files were written. The count is asserted first because the
// loop indexes by it. ASSERT leaves only this helper, so the calling test goes on after a failure.
void expectMfsFiles(const Opened &o, const std::vector<MacFile> &files) {
    ASSERT_EQ(o.count(), files.size()) << o.messages();
    for (uint32_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(o.at(i).path, files[i].name);
        EXPECT_EQ(o.at(i).type, files[i].type);
        EXPECT_EQ(o.data(i), files[i].data) << files[i].name;
        EXPECT_EQ(o.at(i).resourceForkBytes, files[i].resource.size());
    }
    EXPECT_EQ(o.messages(), "");
}

// MFS made by our writer, raw, in DiskCopy 4.2, in MacBinary around that,
// in BinHex around that, and in pieces.
TEST(Containers, MfsInEveryWrapper) {
    const std::vector<MacFile> files = mfsFiles();
    const Bytes volume = makeMfsVolume(files);
    const Bytes image = makeDiskCopy(volume);
    struct Case {
        const char *name;
        Bytes bytes;
        const char *kind;
        uint32_t code;
    } cases[] = {
        {"raw", volume, "an MFS volume", MPF_CONTAINER_MFS},
        {"in pieces", makeMfsVolume(files, true), "an MFS volume", MPF_CONTAINER_MFS},
        {"DiskCopy", image, "an MFS volume in a DiskCopy 4.2 image", MPF_CONTAINER_DISKCOPY},
        {"MacBinary", makeMacBinary({"Disk", "dImg", "dCpy", image, {}}),
         "an MFS volume in a DiskCopy 4.2 image in a MacBinary file", MPF_CONTAINER_MACBINARY},
        {"BinHex", makeBinHex({"Disk", "dImg", "dCpy", image, {}}),
         "an MFS volume in a DiskCopy 4.2 image in a BinHex 4.0 file", MPF_CONTAINER_BINHEX},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_STREQ(mpfContainerKind(o.c), k.kind);
        EXPECT_EQ(mpfContainerKindCode(o.c), k.code);
        expectMfsFiles(o, files);
        std::map<std::string, int> lower;
        for (uint32_t i = 0; i < o.count(); ++i) {
            std::string p = mpfSafePath(o.c, i);
            for (char &ch : p)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(lower[p]++, 0) << p;
        }
    }
}

// Names keep every byte the volume stores (a NUL too), and show one
// reversible way, through nested containers as well.
TEST(Containers, NamesKeepTheirBytesAndShowEscaped) {
    const Bytes picture(600, 0x55);
    const struct {
        std::string stored, shown;
    } names[] = {
        {std::string("a\0b", 3), "a\\x00b"},
        {"ctl\x01\x1f\x7f", "ctl\\x01\\x1f\\x7f"},
        {"\xc7quoted\xc8", "\\xc7quoted\\xc8"},
        {"a/b\\c", "a\\x2fb\\\\c"},
    };
    std::vector<MacFile> files;
    for (const auto &n : names)
        files.push_back({n.stored, "PNTG", "MPNT", picture, {}});
    for (const Bytes &bytes :
         {makeMfsVolume(files),
          makeBinHex({"Disk", "dImg", "dCpy", makeDiskCopy(makeMfsVolume(files)), {}})}) {
        const Opened o(bytes);
        ASSERT_EQ(o.count(), files.size()) << o.messages();
        for (uint32_t i = 0; i < o.count(); ++i) {
            SCOPED_TRACE(names[i].shown);
            EXPECT_EQ(o.at(i).componentCount, 1u);
            EXPECT_STREQ(mpfEntryShownPath(o.c, i), names[i].shown.c_str());
            uint32_t length = 0;
            const char *stored = mpfEntryComponentBytes(o.c, i, 0, &length);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(std::string(stored, length), names[i].stored);
            EXPECT_EQ(mpfEntryComponentBytes(o.c, i, 1, &length), nullptr);
            EXPECT_EQ(length, 0u);
        }
        EXPECT_STREQ(mpfEntryShownPath(o.c, o.count()), "");
    }
}

// Hosts show type and creator codes through the same rule, without an
// allocation: a short buffer keeps a NUL-ended start and the whole length.
TEST(Containers, StoredBytesShownTheFindersWay) {
    const struct {
        std::string stored, shown;
    } codes[] = {{"PNTG", "PNTG"},
                 {std::string("\0\0\0\0", 4), "\\x00\\x00\\x00\\x00"},
                 {"a\\/\xa5", "a\\\\/\\xa5"},
                 {"", ""}};
    for (const auto &c : codes) {
        char text[32];
        EXPECT_EQ(mpfShownBytes(c.stored.data(), c.stored.size(), text, sizeof text), c.shown.size());
        EXPECT_EQ(std::string(text), c.shown);
        EXPECT_EQ(mpfShownBytes(c.stored.data(), c.stored.size(), nullptr, 0), c.shown.size());
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(mpfShownBytes("\x01"
                            "bc",
                            3, small, sizeof small),
              6u);
    EXPECT_STREQ(small, "\\x0");
}

TEST(Containers, DiskCopyChecksumChecked) {
    Bytes image = makeDiskCopy(makeMfsVolume(mfsFiles()));
    // Skips the 84-byte header and lands 40000 bytes into the volume, past the directory that ends
    // at 8192. The file list therefore stays whole and only the checksum is wrong.
    image[84 + 40000] ^= 1;
    const Opened o(image);
    EXPECT_NE(o.messages().find("data checksum"), std::string::npos) << o.messages();
    EXPECT_EQ(o.count(), mfsFiles().size());
}

// A container's structure is weighed before any banner inside it, and a
// damaged structure is still that container: never a bare file's garbage.
TEST(Containers, StructureBeforeBanners) {
    const MacFile f = picture("Pic", 5);
    const Bytes other = makeBinHex(picture("Other", 6));
    const Bytes volume = makeMfsVolume(mfsFiles());
    const Bytes image = makeDiskCopy(volume);
    Bytes oddLength = image; // the length the header states, 100 short of a whole sector
    putBe32(oddLength, 64, static_cast<uint32_t>(volume.size() - 100));
    const Bytes cut(image.begin(), image.begin() + 900); // before the volume's directory block
    const Bytes noVolume = makeDiskCopy(makePicture(8)); // of no whole number of sectors, its checksum right
    std::vector<Bytes> mfsData;
    for (const MacFile &file : mfsFiles())
        mfsData.push_back(file.data);
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t code;
        std::vector<Bytes> data; // the entries' data forks, in order
        const char *message;     // a message that must be there, or ""
    } cases[] = {
        {"AppleSingle with a BinHex comment",
         makeAppleSingle(f, 2, false, false, other),
         MPF_CONTAINER_APPLESINGLE,
         {f.data},
         ""},
        {"little-endian AppleSingle",
         makeAppleSingle(f, 2, false, true),
         MPF_CONTAINER_APPLESINGLE,
         {f.data},
         "little-endian"},
        {"little-endian AppleSingle 1",
         makeAppleSingle(f, 1, false, true),
         MPF_CONTAINER_APPLESINGLE,
         {f.data},
         "little-endian"},
        {"DiskCopy of no whole sectors", oddLength, MPF_CONTAINER_DISKCOPY, mfsData,
         "no whole number of 512-byte"},
        {"DiskCopy cut before its volume", cut, MPF_CONTAINER_DISKCOPY, {}, "the image is cut"},
        {"DiskCopy holding a bare picture",
         noVolume,
         MPF_CONTAINER_DISKCOPY,
         {},
         "holds no MFS, HFS or ProDOS volume"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_EQ(mpfContainerKindCode(o.c), k.code) << mpfContainerKind(o.c);
        ASSERT_EQ(o.count(), k.data.size()) << o.messages();
        for (uint32_t i = 0; i < o.count(); ++i)
            EXPECT_EQ(o.data(i), k.data[i]);
        EXPECT_NE(o.messages().find(k.message), std::string::npos) << o.messages();
    }
}

// The file beside an AppleDouble header is opened as any file is: a disk
// image there gives the files of its volume.
TEST(Containers, AppleDoubleBesideADiskImage) {
    const std::vector<MacFile> files = mfsFiles();
    const Bytes image = makeDiskCopy(makeMfsVolume(files));
    const Bytes header = makeAppleSingle({"Disk", "dImg", "dCpy", {}, {}}, 2, true);
    const Opened o(mpfOpenAppleDouble(header.data(), header.size(), image.data(), image.size(), "Disk"));
    EXPECT_EQ(mpfContainerKindCode(o.c), MPF_CONTAINER_APPLEDOUBLE);
    EXPECT_NE(std::string(mpfContainerKind(o.c)).find("an MFS volume in a DiskCopy 4.2 image"),
              std::string::npos)
        << mpfContainerKind(o.c);
    expectMfsFiles(o, files);
}

// ShrinkIt archives: files and disk images holding ProDOS volumes, in each
// packing, bare and behind a Binary II header; and the Apple II's other
// disk images of such a volume.
TEST(Containers, ShrinkItArchives) {
    const MacFile plain = picture("PAINTING", 21); // a sapling, typed by content only
    MacFile typed = picture("Typed.Pic", 22);      // an extended file with its Finder info
    MacFile inFolder = picture("ART/SMALL", 24);   // in a folder of the volume
    inFolder.resource.clear();
    inFolder.data.resize(400); // a seedling
    const Bytes volume = makeProdosVolume({plain, typed, inFolder});
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t code;
        const char *kind;
    } cases[] = {
        {"ProDOS volume", volume, MPF_CONTAINER_PRODOS, "a ProDOS volume"},
        {"in DOS order", inDosOrder(volume), MPF_CONTAINER_DOS_ORDER,
         "a ProDOS volume in a disk image in DOS order"},
        {"2IMG", inTwoImg(volume, 1), MPF_CONTAINER_2IMG, "a ProDOS volume in a 2IMG disk image"},
        {"2IMG in DOS order", inTwoImg(inDosOrder(volume), 0), MPF_CONTAINER_2IMG,
         "a ProDOS volume in a 2IMG disk image"},
        {"stored disk", makeNufx({{"DISK", true, volume, 0, NufxFormat::Stored, {}}}), MPF_CONTAINER_NUFX,
         "a ProDOS volume in a ShrinkIt (NuFX) archive"},
        {"LZW/1 disk", makeNufx({{"DISK", true, volume, 0, NufxFormat::Lzw1, {}}}), MPF_CONTAINER_NUFX,
         "a ProDOS volume in a ShrinkIt (NuFX) archive"},
        {"LZW/2 disk", makeNufx({{"DISK", true, volume, 0, NufxFormat::Lzw2, {}}}), MPF_CONTAINER_NUFX,
         "a ProDOS volume in a ShrinkIt (NuFX) archive"},
        {"LZW/2 disk behind Binary II", makeNufx({{"DISK", true, volume, 0, NufxFormat::Lzw2, {}}}, true),
         MPF_CONTAINER_NUFX, "a ProDOS volume in a ShrinkIt (NuFX) archive"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_EQ(mpfContainerKindCode(o.c), k.code);
        EXPECT_STREQ(mpfContainerKind(o.c), k.kind);
        ASSERT_EQ(o.count(), 3u) << o.messages();
        EXPECT_STREQ(o.at(0).path, "PAINTING");
        EXPECT_EQ(o.data(0), plain.data);
        EXPECT_STREQ(o.at(2).path, "ART/SMALL");
        EXPECT_EQ(o.data(2), inFolder.data);
        EXPECT_STREQ(o.at(1).path, "Typed.Pic");
        EXPECT_STREQ(o.at(1).type, "PNTG");
        EXPECT_STREQ(o.at(1).creator, "MPNT");
        EXPECT_EQ(o.data(1), typed.data);
        EXPECT_EQ(o.at(1).resourceForkBytes, typed.resource.size());
        EXPECT_EQ(o.messages(), "");
    }
    /* Packed the other ways the descriptions allow, a disk is still read
     * whole: the CRC of a version 3 record tells which reading is right. */
    const LzwVariant variants[] = {{false, true}, {true, false}, {false, false}};
    /* Words from a small vocabulary, whose every chunk LZW shrinks with
     * strings learnt in the chunks before. */
    static const char *const vocabulary[] = {"paint ", "brush ", "pattern ", "lasso ", "fat bits ", "spray "};
    std::string text;
    for (uint32_t x = 7; text.size() < 40000;)
        text += vocabulary[(x = x * 1103515245 + 12345) >> 16 & 3 ? x >> 20 & 3 : 4 + (x >> 20 & 1)];
    const Bytes words(text.begin(), text.end());
    for (const NufxFormat format : {NufxFormat::Lzw1, NufxFormat::Lzw2})
        for (const LzwVariant &variant : variants) {
            if (format == NufxFormat::Lzw1 && !variant.carryLastCode)
                continue; // LZW/1 begins every chunk afresh
            SCOPED_TRACE(std::to_string(static_cast<int>(format)) +
                         (variant.carryLastCode ? " carry" : " afresh") +
                         (variant.widthAhead ? " ahead" : " on time"));
            const Bytes thread = packShrinkIt(volume, format, variant);
            EXPECT_NE(thread, packShrinkIt(volume, format));
            const Opened o(
                makeNufx({{"DISK", true, volume, 0, format, thread},
                          {"WORDS", false, words, 0x04, format, packShrinkIt(words, format, variant)}}));
            ASSERT_EQ(o.count(), 4u) << o.messages();
            EXPECT_EQ(o.data(0), plain.data);
            EXPECT_EQ(o.data(1), typed.data);
            EXPECT_EQ(o.data(3), words);
            EXPECT_EQ(o.messages(), "");
        }
    /* A disk archive of a Mac's volume (a IIgs keeps them so): its files. */
    const Opened mac(makeNufx({{"MAC", true, makeMfsVolume(mfsFiles()), 0, NufxFormat::Lzw2, {}}}));
    EXPECT_STREQ(mpfContainerKind(mac.c), "an MFS volume in a ShrinkIt (NuFX) archive");
    expectMfsFiles(mac, mfsFiles());
    /* Files as records, in a folder of the archive, each packing; noise
     * between them, whose chunks LZW cannot shrink (which clears LZW/2's
     * table mid-stream). */
    Bytes noise(9000);
    uint32_t x = 1;
    for (uint8_t &c : noise)
        c = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (const NufxFormat format : {NufxFormat::Stored, NufxFormat::Lzw1, NufxFormat::Lzw2}) {
        SCOPED_TRACE(static_cast<int>(format));
        Bytes mixed = plain.data;
        mixed.insert(mixed.end(), noise.begin(), noise.end());
        mixed.insert(mixed.end(), typed.data.begin(), typed.data.end());
        const Opened o(makeNufx({{"ART/ONE", false, plain.data, 0xC1, format, {}},
                                 {"TWO", false, typed.data, 0x06, format, {}},
                                 {"MIXED", false, mixed, 0x06, format, {}}}));
        ASSERT_EQ(o.count(), 3u) << o.messages();
        EXPECT_EQ(o.data(2), mixed);
        EXPECT_STREQ(o.at(0).path, "ART/ONE");
        EXPECT_EQ(o.data(0), plain.data);
        EXPECT_EQ(o.data(1), typed.data);
        EXPECT_EQ(std::string(o.at(1).type, 4), std::string("p\x06\0\0", 4));
        EXPECT_EQ(o.messages(), "");
    }
}

// LZW/2 by hand: 4096 bytes of 'A' pack into 16 runs of (0xDB, 255, 'A'),
// and those 48 bytes into 16 nine-bit codes, each worked out on paper.
TEST(Containers, ShrinkItLzw2ByHand) {
    const uint32_t codes[] = {0xDB,  0xFF,  0x41,  0x101, 0x103, 0x102, 0x104, 0x107,
                              0x106, 0x109, 0x105, 0x10B, 0x108, 0x10C, 0x10A, 0x104};
    /* The volume number, the escape byte, 48 run bytes LZW packed, 22 bytes in the chunk. */
    Bytes thread = {0x00, 0xDB, 48, 0x80, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t bit = 6 * 8;
    for (const uint32_t code : codes)
        for (uint32_t i = 0; i < 9; ++i, ++bit)
            thread[bit / 8] = static_cast<uint8_t>(thread[bit / 8] | (code >> i & 1) << (bit % 8));
    const Bytes as(4096, 'A');
    EXPECT_EQ(packShrinkIt(as, NufxFormat::Lzw2), thread); // the maker packs as the hand did
    const Opened o(makeNufx({{"AS", false, as, 0x06, NufxFormat::Lzw2, thread}}));
    ASSERT_EQ(o.count(), 1u) << o.messages();
    EXPECT_EQ(o.data(0), as);
}

// Damage is said and bounded: a flipped byte, a cut archive, and a disk
// that claims far more than its few bytes could hold.
TEST(Containers, HostileShrinkIt) {
    const Bytes volume = makeProdosVolume({picture("PAINTING", 23)});
    const Bytes lzw1 = makeNufx({{"DISK", true, volume, 0, NufxFormat::Lzw1, {}}});
    Bytes flipped = lzw1;
    flipped[flipped.size() - 2000] ^= 0x10;
    Bytes claims = makeNufx({{"BIG", true, Bytes(512 * 4, 0), 0, NufxFormat::Lzw2, {}}});
    claims[48 + 26] = 0xFF; // 65535 blocks
    claims[48 + 27] = 0xFF;
    Bytes stored = makeNufx({{"DISK", true, volume, 0, NufxFormat::Stored, {}}});
    stored[stored.size() - 3000] ^= 0x01;
    struct Case {
        const char *name;
        Bytes bytes;
        const char *message;
    } cases[] = {
        {"flipped", flipped, "record 1's disk image"},
        {"flipped, stored", stored, "record 1's disk image: its CRC is wrong"},
        {"cut", Bytes(lzw1.begin(), lzw1.begin() + static_cast<std::ptrdiff_t>(lzw1.size() / 2)),
         "record 1's disk image"},
        {"claims 32 MiB", claims, "record 1's disk image"},
        {"no record", Bytes(lzw1.begin(), lzw1.begin() + 60), "record 1 of 1 is not there"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_EQ(mpfContainerKindCode(o.c), MPF_CONTAINER_NUFX);
        EXPECT_NE(o.messages().find(k.message), std::string::npos) << o.messages();
        for (uint32_t i = 0; i < o.count(); ++i)
            EXPECT_LE(o.at(i).dataForkBytes, 64u * 4096) << o.at(i).path;
    }
}

TEST(Containers, ArchivesAreRefusedByName) {
    // These buffers carry little more than the marks the reader recognises, so the archives must
    // be refused from those marks and not by unpacking.
    Bytes sit(100, 0);
    std::memcpy(sit.data(), "SIT!", 4);
    std::memcpy(sit.data() + 10, "rLau", 4);
    Bytes sit5(100, 0);
    std::memcpy(sit5.data(), "StuffIt (c)1997-", 16);
    Bytes cpt(100, 0);
    cpt[0] = 1;
    putBe32(cpt, 4, 40);
    putBe16(cpt, 44, 3);
    for (const auto &[bytes, name] : {std::pair{sit, "StuffIt"}, {sit5, "StuffIt"}, {cpt, "Compact Pro"}}) {
        SCOPED_TRACE(name);
        const Opened o(bytes);
        EXPECT_EQ(o.count(), 0u);
        EXPECT_NE(o.messages().find(std::string(name) + " archives are not unpacked here: unpack it first"),
                  std::string::npos)
            << o.messages();
    }
    /* Inside a volume, the archive is listed and named. */
    const Opened o(makeMfsVolume({{"Art.sit", "SIT!", "SIT!", sit, {}}}));
    ASSERT_EQ(o.count(), 1u);
    EXPECT_NE(o.messages().find("StuffIt"), std::string::npos);
}

// Hostile volumes: each is read to what can be read, with a message.
TEST(Containers, HostileMfs) {
    const std::vector<MacFile> files = mfsFiles();
    struct Case {
        const char *name;
        void (*spoil)(Bytes &);
        const char *said;
    } cases[] = {
        {"chain loops",
         [](Bytes &v) {
             v[1024 + 64] = 0x00;
             v[1024 + 65] = 0x20;
         },
         "loops"},
        {"chain leaves the volume",
         [](Bytes &v) {
             v[1024 + 64] = 0xFF;
             v[1024 + 65] = 0xF0;
         },
         "outside the volume"},
        {"billions of blocks", [](Bytes &v) { putBe16(v, 1024 + 18, 0xFFFF); }, "allocation blocks"},
        {"fork past the end", [](Bytes &v) { putBe32(v, 4 * 512 + 24, 0x7FFFFFFF); },
         "data bytes are in the volume"},
        {"forks overlap", [](Bytes &v) { putBe16(v, 4 * 512 + 22 + 60, 2); }, "also belong to another fork"},
        {"directory over the blocks", [](Bytes &v) { putBe16(v, 1024 + 16, 0xFFFF); },
         "reaches into the allocation blocks"},
        {"blocks past the end", [](Bytes &v) { putBe16(v, 1024 + 28, 0xFFFF); }, "where the image holds"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes v = makeMfsVolume(files);
        k.spoil(v);
        const Opened o(v);
        EXPECT_NE(o.messages().find(k.said), std::string::npos) << o.messages();
    }
}

// Blocks shared between forks are said once per fork, however many; a
// volume cut short loses the data of the files past the cut, and says so
// on each of them, where a host can count it.
TEST(Containers, SharedBlocksAndLostData) {
    const std::vector<MacFile> files = mfsFiles();
    Bytes v = makeMfsVolume(files);
    putBe16(v, 4 * 512 + 22 + 60, 2); // the second file's data fork starts in the first's
    const Opened shared(v);
    const std::string said = shared.messages();
    size_t lines = 0;
    for (size_t at = said.find("another fork"); at != std::string::npos;
         at = said.find("another fork", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;

    Bytes cut = makeMfsVolume(files);
    cut.resize(cut.size() / 8);
    const Opened o(cut);
    uint32_t lost = 0;
    for (uint32_t i = 0; i < o.count(); ++i)
        if (o.at(i).lost != 0) {
            ++lost;
            EXPECT_NE(o.at(i).problems, 0u);
            EXPECT_NE(o.messages().find(std::string(o.at(i).path) + ": "), std::string::npos) << o.messages();
        }
    EXPECT_GT(lost, 0u) << o.messages();
    const Opened whole(makeMfsVolume(files));
    for (uint32_t i = 0; i < whole.count(); ++i)
        EXPECT_EQ(whole.at(i).lost, 0u);
}

// A BinHex header's declared length is no promise: the fork is what the
// stream gives, so a claim of 60 MB and one of 4 GB over the same stream
// read alike, and neither costs what it claims.
TEST(Containers, BinHexDeclaredLengthsReadAlike) {
    const MacFile f = picture("Claims", 8);
    const Opened sixty(makeBinHex(f, true, 60000000));
    const Opened four(makeBinHex(f, true, 0xFFFFFFF0));
    ASSERT_EQ(sixty.count(), 1u);
    ASSERT_EQ(four.count(), 1u);
    /* The fork runs on over the rest of the stream, the same in both. */
    EXPECT_EQ(sixty.data(0), four.data(0));
    ASSERT_GE(four.data(0).size(), f.data.size());
    EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), four.data(0).begin()));
    EXPECT_NE(four.messages().find("ends inside the data fork"), std::string::npos) << four.messages();
    EXPECT_EQ(mpfContainerLeftOut(sixty.c), 0u);
    EXPECT_EQ(mpfContainerLeftOut(four.c), 0u);
}

// Past 65,536 members the rest are counted, said, and make the input's
// count of what was left out non-zero.
TEST(Containers, MembersPastTheLimitAreCounted) {
    std::vector<NufxRecord> records;
    for (uint32_t i = 0; i < 70000; ++i)
        records.push_back({"F" + std::to_string(i), false, Bytes(4, 1), 0x06, NufxFormat::Stored, {}});
    const Opened o(makeNufx(records));
    EXPECT_EQ(o.count(), 65536u);
    EXPECT_EQ(mpfContainerLeftOut(o.c), 4464u);
    EXPECT_NE(o.messages().find("stopped at 65536 files: 4464 more left out"), std::string::npos)
        << o.messages();
    EXPECT_STREQ(o.at(65535).path, "F65535");

    const Opened few(makeNufx({records.begin(), records.begin() + 10}));
    EXPECT_EQ(few.count(), 10u);
    EXPECT_EQ(mpfContainerLeftOut(few.c), 0u);
}

// A container file inside a volume gives its files in a folder of its name;
// the volume's other files stay beside it.
TEST(Containers, ContainersInsideAVolume) {
    const MacFile inner = picture("Inner", 6);
    const Opened o(makeMfsVolume({{"Art.hqx", "TEXT", "BnHq", makeBinHex(inner), {}},
                                  {"Art.as", "AS  ", "????", makeAppleSingle(inner, 2), {}},
                                  picture("Plain", 8)}));
    // The two wrapped files each replace their container with one entry, so three files still give
    // three entries, in directory order.
    ASSERT_EQ(o.count(), 3u) << o.messages();
    EXPECT_STREQ(o.at(0).path, "Art.hqx/Inner");
    EXPECT_STREQ(o.at(0).where, "a BinHex 4.0 file in an MFS volume");
    EXPECT_EQ(o.data(0), inner.data);
    EXPECT_STREQ(o.at(1).path, "Art.as/Inner");
    EXPECT_EQ(o.data(1), inner.data);
    EXPECT_STREQ(o.at(2).path, "Plain");
    EXPECT_STREQ(o.at(2).where, "an MFS volume");
}

// Hostile wrappers: counts and lengths past what is there are said, and
// what is there is still given.
TEST(Containers, HostileWrappers) {
    const MacFile f = picture("Pic", 3);
    Bytes huge = f.data;
    huge.resize(300);
    struct Case {
        const char *name;
        Bytes bytes;
        const char *said;
        uint32_t entries;
    } cases[] = {
        {"AppleSingle of 65535 entries",
         [&] {
             Bytes b = makeAppleSingle(f, 2);
             putBe16(b, 24, 0xFFFF);
             return b;
         }(),
         "has room for", 1},
        {"AppleSingle entry past the end",
         [&] {
             Bytes b = makeAppleSingle(f, 2);
             putBe32(b, 26 + 12 * 3 + 8, 0x7FFFFFFF);
             return b;
         }(),
         "runs past the end of the file", 1},
        {"BinHex claiming a 4 GB data fork", makeBinHex({"Big", "PNTG", "MPNT", huge, {}}, true, 0xFFFFFFFF),
         "ends inside the data fork (304 of 4294967295 bytes)", 1},
        {"BinHex cut inside the data fork",
         [&] {
             Bytes b = makeBinHex(f, false);
             b.resize(b.size() / 2);
             return b;
         }(),
         "ends inside the data fork", 1},
        {"DiskCopy cut",
         [&] {
             Bytes b = makeDiskCopy(makeMfsVolume({f}));
             b.resize(60 * 1024);
             return b;
         }(),
         "the image is cut", 1},
        {"partition map of billions of entries",
         [&] {
             Bytes b = makePartitioned(makeMfsVolume({f}), "Apple_MFS");
             putBe32(b, 512 + 4, 0xFFFFFFFF);
             putBe32(b, 1024 + 4, 0xFFFFFFFF);
             return b;
         }(),
         "reading those that are there", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_NE(o.messages().find(k.said), std::string::npos) << o.messages();
        EXPECT_EQ(o.count(), k.entries) << o.messages();
    }
}

TEST(Containers, NestingStopsAtAFixedDepth) {
    MacFile f = picture("Deep", 5);
    Bytes bytes = f.data;
    for (int i = 0; i < 12; ++i)
        bytes = makeBinHex({"Level " + std::to_string(i), "TEXT", "BnHq", bytes, {}});
    const Opened o(bytes);
    ASSERT_EQ(o.count(), 1u);
    EXPECT_NE(o.data(0), f.data); // still a BinHex text, not opened further
    EXPECT_NE(std::string(mpfContainerKind(o.c)).find("a BinHex 4.0 file in a BinHex 4.0 file"),
              std::string::npos);
    EXPECT_NE(o.messages().find("Level 6: not opened: containers are read 6 deep"), std::string::npos)
        << o.messages();
}

/* Headers nested in one another, each claiming the rest: recognition looks
 * inside as reading does, so it must stop at the same depth. 8 MB of them
 * overflowed the stack when it did not; a few make the limit bind. */
TEST(Containers, NestedHeadersAreBoundedInRecognitionToo) {
    const MacFile f = picture("Inner", 6);
    const Bytes volume = makeMfsVolume({f});
    auto diskCopies = [&](size_t levels, bool checksums) {
        if (checksums) {
            Bytes b = volume;
            for (size_t i = 0; i < levels; ++i)
                b = makeDiskCopy(b);
            return b;
        }
        /* Wrong checksums: only what is inside could make each an image. */
        Bytes b(84 * levels, 0);
        for (size_t i = 0; i < levels; ++i) {
            const size_t at = 84 * i;
            b[at] = 1;
            b[at + 1] = 'D';
            putBe32(b, at + 64, static_cast<uint32_t>(84 * (levels - i - 1) + volume.size()));
            putBe32(b, at + 72, 0x12345678);
            b[at + 80] = 9;
            putBe16(b, at + 82, 0x0100);
        }
        b.insert(b.end(), volume.begin(), volume.end());
        return b;
    };
    auto macBinaries = [&](size_t levels) {
        Bytes b;
        b.reserve(128 * levels + volume.size());
        for (size_t i = 0; i < levels; ++i) {
            const Bytes h =
                makeMacBinaryHeader({"Wrap", "TEXT", "ttxt", {}, {}},
                                    static_cast<uint32_t>(128 * (levels - i - 1) + volume.size()), 0);
            b.insert(b.end(), h.begin(), h.end());
        }
        b.insert(b.end(), volume.begin(), volume.end());
        return b;
    };
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t entries;
        const char *said; // in the messages, or null for none of the limit
    } cases[] = {
        {"5 DiskCopy images around a volume", diskCopies(5, true), 1, nullptr},
        {"6 DiskCopy images around a volume", diskCopies(6, true), 0,
         "not opened: containers are read 6 deep"},
        {"6 DiskCopy headers with wrong checksums", diskCopies(6, false), 0,
         "not opened: containers are read 6 deep"},
        {"100,000 DiskCopy headers", diskCopies(100000, false), 0, nullptr},
        {"5 MacBinary headers around a volume", macBinaries(5), 1, nullptr},
        {"65,536 MacBinary headers", macBinaries(65536), 0, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_EQ(o.count(), k.entries) << o.messages();
        if (k.said != nullptr)
            EXPECT_NE(o.messages().find(k.said), std::string::npos) << o.messages();
        else
            EXPECT_EQ(o.messages().find("deep"), std::string::npos) << o.messages();
    }
}

// ---- The real tools' containers -------------------------------------------

struct Listed {
    std::string path;    // Mac Roman, ':' between folders
    std::string picture; // the NAME of NAME.mac and NAME.pbm
};

// Each line is a path, a tab and a picture name. A line without a tab gives the whole line for
// both, since npos + 1 wraps to 0. A missing list gives an empty result, which the size check in
// expectAwkwardVolume catches.
std::vector<Listed> awkwardList() {
    std::ifstream in(madeDir + "/awkward.txt", std::ios::binary);
    std::vector<Listed> out;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

std::string macRomanPathToUtf8(const std::string &colonPath);

// A skip in SetUp keeps the test body from running, so without the folder these tests are reported
// as skipped, not failed.
class MadeContainers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (madeDir.empty())
            GTEST_SKIP() << "no folder of made containers given";
    }
};

// Checks one volume against the list, whatever wraps it. Files are looked up by path because the
// volume's order need not be that of the list. Any message counts as a failure here.
void expectAwkwardVolume(const Opened &o) {
    const std::vector<Listed> listed = awkwardList();
    ASSERT_EQ(listed.size(), 12u);
    ASSERT_EQ(o.count(), listed.size() + 1) << o.messages(); // and the text file Notes
    EXPECT_EQ(o.messages(), "");
    for (const Listed &l : listed) {
        const std::string path = macRomanPathToUtf8(l.path);
        SCOPED_TRACE(path);
        const int i = o.find(path);
        // Must stop on -1, which would turn into a huge index in the casts below.
        ASSERT_GE(i, 0);
        const Bytes want = readAll(madeDir + "/" + l.picture + ".mac");
        EXPECT_EQ(o.data(static_cast<uint32_t>(i)), want);
        EXPECT_STREQ(o.at(static_cast<uint32_t>(i)).creator, "MPNT");
        EXPECT_STREQ(o.at(static_cast<uint32_t>(i)).type, path == "Untyped" ? "BINA" : "PNTG");
    }
    const int notes = o.find("Notes");
    ASSERT_GE(notes, 0);
    EXPECT_STREQ(o.at(static_cast<uint32_t>(notes)).type, "TEXT");
}

// The same volume goes through five wrappings, and each must give the same thirteen files. Only
// the kind may differ.
TEST_F(MadeContainers, HfsVolumeByHfsutils) {
    const Bytes volume = readAll(madeDir + "/awkward.hfs");
    struct Case {
        const char *name;
        Bytes bytes;
        const char *kind;
    } cases[] = {
        {"raw", volume, "an HFS volume"},
        {"DiskCopy", makeDiskCopy(volume), "an HFS volume in a DiskCopy 4.2 image"},
        {"partitioned", makePartitioned(volume), "an HFS volume in a partitioned disk image"},
        {"MacBinary DiskCopy", makeMacBinary({"Awkward.image", "dImg", "dCpy", makeDiskCopy(volume), {}}),
         "an HFS volume in a DiskCopy 4.2 image in a MacBinary file"},
        {"BinHex by binhex", readAll(madeDir + "/disk.hqx"), "an HFS volume in a BinHex 4.0 file"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Opened o(k.bytes);
        EXPECT_STREQ(mpfContainerKind(o.c), k.kind);
        expectAwkwardVolume(o);
    }
}

TEST_F(MadeContainers, LargeHfsWithExtentsOverflow) {
    const Opened o(readAll(madeDir + "/large.hfs"));
    EXPECT_EQ(o.messages(), "");
    const int i = o.find("Pieces");
    ASSERT_GE(i, 0);
    EXPECT_EQ(o.data(static_cast<uint32_t>(i)), readAll(madeDir + "/p1.mac"));
}

// A volume's only file, a BinHex file in a folder: its picture keeps the
// folder, in place of the BinHex file.
TEST_F(MadeContainers, OneContainerInAFolder) {
    const Opened o(readAll(madeDir + "/single.hfs"));
    EXPECT_STREQ(mpfContainerKind(o.c), "a BinHex 4.0 file in an HFS volume");
    ASSERT_EQ(o.count(), 1u) << o.messages();
    EXPECT_STREQ(o.at(0).path, "Art/p1.mac");
    EXPECT_EQ(o.data(0), readAll(madeDir + "/p1.mac"));
}

// These texts come from another encoder than makeBinHex, so a misreading shared by our maker and
// the reader would show up here.
TEST_F(MadeContainers, BinHexByMacutils) {
    for (const auto &[file, picture] : {std::pair{"pic.hqx", "p1"}, {"pic-norle.hqx", "p2"}}) {
        SCOPED_TRACE(file);
        const Opened o(readAll(madeDir + "/" + file));
        ASSERT_EQ(o.count(), 1u) << o.messages();
        EXPECT_EQ(o.messages(), "");
        EXPECT_STREQ(o.at(0).type, "PNTG");
        const Bytes want = readAll(madeDir + "/" + picture + ".mac");
        EXPECT_EQ(o.data(0), want);
    }
}

uint32_t be32(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}
uint32_t be16(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(b[at] << 8 | b[at + 1]);
}

// Where things are in an HFS volume that hfsutils made.
struct HfsPlaces {
    size_t catalog;   // byte offset of the catalog file (in one extent there)
    size_t firstLeaf; // byte offset of its first leaf node
    explicit HfsPlaces(const Bytes &v) {
        const size_t blocksAt = be16(v, 1024 + 28) * 512u;
        catalog = blocksAt + be16(v, 1024 + 150) * size_t{be32(v, 1024 + 20)};
        firstLeaf = catalog + be32(v, catalog + 14 + 10) * 512u;
    }
    /* The file record (or with `type` 1 the folder record) of `name` (a
     * key's Pascal string), found in the catalog: the offset of its data. */
    static size_t fileRecord(const Bytes &v, const std::string &name, uint8_t type = 2) {
        const std::string key = static_cast<char>(name.size()) + name;
        const std::string all(v.begin(), v.end());
        /* A thread record holds the name too; the file record's key ends
         * with it and its data start with type 2. */
        for (size_t at = all.find(key); at != std::string::npos; at = all.find(key, at + 1)) {
            const size_t keyStart = at - 6;
            const size_t data = keyStart + ((1 + v[keyStart] + 1) & ~size_t{1});
            const bool padded = v[keyStart] == 7 + name.size() && name.size() % 2 == 0;
            if ((v[keyStart] == 6 + name.size() || padded) && v[data] == type)
                return data;
        }
        ADD_FAILURE() << "no file record of " << name;
        return 0;
    }
};

// Hostile HFS: each spoiled volume is read to what can be read, says what
// was wrong, and reads nothing outside the image (the fuzz target and ASan
// hold it to that on every input).
TEST_F(MadeContainers, HostileHfs) {
    const Bytes good = readAll(madeDir + "/awkward.hfs");
    struct Case {
        const char *name;
        void (*spoil)(Bytes &);
        const char *said;
        uint32_t atLeast; // entries still given
    } cases[] = {
        {"leaf links to itself",
         [](Bytes &v) {
             const HfsPlaces h(v);
             putBe32(v, h.firstLeaf, static_cast<uint32_t>((h.firstLeaf - h.catalog) / 512));
         },
         "link in a loop", 13},
        {"leaf links outside", [](Bytes &v) { putBe32(v, HfsPlaces(v).firstLeaf, 0x00FFFFFF); },
         "outside its file", 13},
        {"first leaf outside", [](Bytes &v) { putBe32(v, HfsPlaces(v).catalog + 24, 0x7FFFFFFF); },
         "outside its file", 13},
        {"billions of records", [](Bytes &v) { putBe16(v, HfsPlaces(v).firstLeaf + 10, 0xFFFF); },
         "claims 65535", 0},
        {"record offsets outside", [](Bytes &v) { putBe16(v, HfsPlaces(v).firstLeaf + 510, 0x7000); },
         "outside its node", 1},
        {"catalog of billions of bytes", [](Bytes &v) { putBe32(v, 1024 + 146, 0xFFFFFFFF); }, "catalog file",
         1},
        {"extent past the end", [](Bytes &v) { putBe16(v, HfsPlaces::fileRecord(v, "Notes") + 74, 0xFFF0); },
         "past the volume's last allocation block", 12},
        {"forks overlap",
         [](Bytes &v) {
             const size_t notes = HfsPlaces::fileRecord(v, "Notes"),
                          untyped = HfsPlaces::fileRecord(v, "Untyped");
             std::memcpy(v.data() + notes + 74, v.data() + untyped + 74, 12);
         },
         "share allocation blocks", 13},
        {"data longer than its extents",
         [](Bytes &v) { putBe32(v, HfsPlaces::fileRecord(v, "Notes") + 26, 1u << 31); }, "its extents cover",
         13},
        {"cut short", [](Bytes &v) { v.resize(64 * 1024); }, "allocation blocks where the image holds", 1},
        {"a fork's own extents overlap",
         [](Bytes &v) {
             /* A first extent of one block, then one from the same block on. */
             const size_t r = HfsPlaces::fileRecord(v, "Untyped");
             putBe16(v, r + 74 + 4, be16(v, r + 74));
             putBe16(v, r + 74 + 6, be16(v, r + 76));
             putBe16(v, r + 76, 1);
         },
         "its own extents overlap", 13},
        {"folders in a loop",
         [](Bytes &v) {
             /* Art's parent becomes Art:Deep, which is inside Art. */
             const size_t art = HfsPlaces::fileRecord(v, "Art", 1),
                          deep = HfsPlaces::fileRecord(v, "Deep", 1);
             const size_t artKey = art - ((1 + 6 + 3 + 1) & ~size_t{1});
             putBe32(v, artKey + 2, be32(v, deep + 6));
         },
         "the loop of folders is cut there", 13},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes v = good;
        k.spoil(v);
        const Opened o(v);
        EXPECT_NE(o.messages().find(k.said), std::string::npos) << o.messages();
        EXPECT_GE(o.count(), k.atLeast) << o.messages();
        /* Each fault is said once, not once for each file it touches. */
        const std::string all = o.messages();
        EXPECT_EQ(all.find(k.said, all.find(k.said) + 1), std::string::npos) << all;
    }
}

// A legal tree 200 folders deep is read whole, every folder in its place.
TEST_F(MadeContainers, DeepTreeReadWhole) {
    const Opened o(readAll(madeDir + "/deep.hfs"));
    EXPECT_EQ(o.messages(), "");
    ASSERT_EQ(o.count(), 2u);
    std::string half, bottom;
    for (int i = 1; i <= 200; ++i) {
        bottom += "d" + std::to_string(i) + "/";
        if (i == 100)
            half = bottom + "Half";
    }
    bottom += "Bottom";
    const int h = o.find(half), b = o.find(bottom);
    ASSERT_GE(h, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(o.data(static_cast<uint32_t>(h)), readAll(madeDir + "/p4.mac"));
    EXPECT_EQ(o.data(static_cast<uint32_t>(b)), readAll(madeDir + "/p5.mac"));
    EXPECT_EQ(o.at(static_cast<uint32_t>(b)).componentCount, 201u);
}

// Mac Roman to UTF-8 for the listed paths, by a table of the bytes used.
std::string macRomanPathToUtf8(const std::string &colonPath) {
    // Holds only the bytes the list uses. at() throws for another byte of 0x80 or more, so a new
    // character in the list needs a line here.
    static const std::map<unsigned char, std::string> kUsed = {{0x8E, "\xc3\xa9"},
                                                               {0x8F, "\xc3\xa8"},
                                                               {0xA5, "\xe2\x80\xa2"},
                                                               {0xB6, "\xe2\x88\x82"},
                                                               {0xB9, "\xcf\x80"}};
    std::string out;
    for (const char ch : colonPath) {
        // Plain char may be signed, and then 0x8E would be negative and miss both the range test
        // and the table.
        const auto c = static_cast<unsigned char>(ch);
        if (c == ':')
            out += '/';
        else if (c >= 0x80)
            out += kUsed.at(c);
        else
            out += ch;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Read after InitGoogleTest, which removes the flags it recognises from argv, so the first
    // argument left is the folder.
    if (argc > 1)
        madeDir = argv[1];
    return RUN_ALL_TESTS();
}
