// SPDX-License-Identifier: MIT
// Containers made in the tests, from their on-disk formats: MFS volumes
// (no Debian tool writes MFS), DiskCopy 4.2 images with their checksum, an
// Apple partition map around a volume, AppleSingle and AppleDouble,
// MacBinary and BinHex 4.0. The real tools' files are made by
// tools/make-container-volumes.sh.
#ifndef MACPAINT_TESTS_CONTAINER_MAKERS_H
#define MACPAINT_TESTS_CONTAINER_MAKERS_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct MacFile {
    std::string name; // Mac Roman
    std::string type = "PNTG";
    std::string creator = "MPNT";
    Bytes data;
    Bytes resource;
};

// A 400K MFS volume (391 blocks of 1024 bytes). With `interleave` the
// files' blocks alternate, so that every fork of two or more blocks is in
// pieces.
Bytes makeMfsVolume(const std::vector<MacFile> &files, bool interleave = false);
// The checksum DiskCopy 4.2 stores for its data.
uint32_t diskCopyChecksum(const Bytes &data);
Bytes makeDiskCopy(const Bytes &volume, const std::string &name = "Disk");
// Block 0, a map of two entries (the map, one Apple_HFS partition), the
// volume at block 64.
Bytes makePartitioned(const Bytes &volume, const std::string &type = "Apple_HFS");
// version 1 or 2; AppleDouble leaves the data fork out. With `littleEndian`
// every number is written byte-swapped, as some tools wrote them; a
// `comment` that is not empty goes into a comment entry.
Bytes makeAppleSingle(const MacFile &file, int version, bool appleDouble = false, bool littleEndian = false,
                      const Bytes &comment = {});
Bytes makeMacBinary(const MacFile &file);
// With `rle`, runs of three or more are packed with the 0x90 escape; a
// non-zero `claimedDataBytes` goes into the header in place of the size.
Bytes makeBinHex(const MacFile &file, bool rle = true, uint32_t claimedDataBytes = 0);

// A ProDOS volume of `blocks` 512-byte blocks, its files in the volume
// directory: each a seedling or a sapling, or, when it has a resource
// fork, an extended file with its Finder info.
Bytes makeProdosVolume(const std::vector<MacFile> &files, const std::string &volumeName = "PICTURES",
                       uint32_t blocks = 280);

// A 140K ProDOS volume in DOS 3.3's sector order, and an image behind a
// 2IMG header (format 0 DOS order, 1 ProDOS order).
Bytes inDosOrder(const Bytes &volume);
Bytes inTwoImg(const Bytes &image, uint32_t format);

// ShrinkIt's thread packings: stored, LZW/1 and LZW/2.
enum class NufxFormat { Stored = 0, Lzw1 = 2, Lzw2 = 3 };
// The two things the descriptions of ShrinkIt's LZW leave open: whether a
// chunk of LZW/2 takes up the last code of the chunk before, and whether
// the code width follows the next free entry one code early.
struct LzwVariant {
    bool carryLastCode = true;
    bool widthAhead = true;
};
// `data` packed as a thread of `format`, its chunks run-length packed and
// LZW packed where that makes them smaller.
Bytes packShrinkIt(const Bytes &data, NufxFormat format, LzwVariant variant = {});
struct NufxRecord {
    std::string name;
    bool disk = false;        // a disk image of data.size() / 512 blocks
    Bytes data;               // the file's data fork, or the disk
    uint32_t fileType = 0x06; // ProDOS BIN
    NufxFormat format = NufxFormat::Lzw2;
    Bytes packed; // when not empty, the thread's bytes as given (`format` names them)
};
// A NuFX archive of version 3 records, each name in a filename thread;
// with `binaryTwo`, a Binary II header before it.
Bytes makeNufx(const std::vector<NufxRecord> &records, bool binaryTwo = false);

void putBe16(Bytes &b, size_t at, uint32_t v);
void putBe32(Bytes &b, size_t at, uint32_t v);

// A MacPaint picture of `lines` patterned lines (the rest white), each line
// packed by itself; its raster is what `pictureRaster` returns.
Bytes makePicture(uint32_t seed);
Bytes pictureRaster(uint32_t seed);
// The raster of a MacPaint file's data, each line decoded by itself.
Bytes decodePicture(const uint8_t *file, uint64_t bytes);

#endif
