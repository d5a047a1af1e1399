// SPDX-License-Identifier: MIT
// Writes the container fuzzer's made seeds into a folder: MFS volumes (whole,
// in pieces, cut short), DiskCopy, MacBinary and BinHex around them, the
// single-file wrappers, a partition map, the refused archives, and ShrinkIt
// archives of files and of a small ProDOS disk in each packing, and ProDOS
// volumes behind a 2IMG header and in DOS order.
// tools/make-container-seeds.sh adds the real tools' volumes beside them.
#include <cstdio>
#include <cstring>
#include <string>

#include "container_makers.h"

namespace {

bool write(const std::string &dir, const char *name, const Bytes &bytes) {
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_container_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    MacFile pic{"Pic \x8e", "PNTG", "MPNT", makePicture(1), Bytes(40, 7)};
    MacFile small{"Small", "PNTG", "MPNT", cut(makePicture(2), 700), {}};
    std::vector<MacFile> files = {small,
                                  {"Notes", "TEXT", "ttxt", Bytes(3000, 'a'), {}},
                                  {"PIC", "BINA", "????", cut(makePicture(3), 2100), Bytes(10, 1)}};
    const Bytes mfs = makeMfsVolume(files);
    const Bytes pieces = makeMfsVolume(files, true);
    bool ok = true;
    ok &= write(dir, "mfs_cut_16k", cut(mfs, 16 * 1024));
    ok &= write(dir, "mfs_pieces_cut_24k", cut(pieces, 24 * 1024));
    ok &= write(dir, "mfs_whole", mfs);
    ok &= write(dir, "diskcopy_mfs_cut", cut(makeDiskCopy(mfs), 20 * 1024));
    ok &= write(dir, "macbinary_diskcopy_mfs_cut",
                cut(makeMacBinary({"Disk", "dImg", "dCpy", makeDiskCopy(mfs), {}}), 20 * 1024));
    ok &= write(dir, "partitioned_mfs_cut", cut(makePartitioned(mfs, "Apple_MFS"), 52 * 1024));
    ok &= write(dir, "binhex_small", makeBinHex(small));
    ok &= write(dir, "binhex_small_norle", makeBinHex(small, false));
    ok &= write(dir, "binhex_of_binhex", makeBinHex({"Inner", "TEXT", "BnHq", makeBinHex(small), {}}));
    ok &= write(dir, "applesingle_v1", makeAppleSingle(small, 1));
    ok &= write(dir, "applesingle_v2", makeAppleSingle(small, 2));
    ok &= write(dir, "appledouble_v2", makeAppleSingle(pic, 2, true));
    ok &= write(dir, "macbinary_applesingle",
                makeMacBinary({"AS", "AS  ", "????", makeAppleSingle(small, 2), {}}));
    const Bytes prodos = makeProdosVolume(
        {small, {"TYPED", "PNTG", "MPNT", cut(makePicture(4), 900), Bytes(20, 2)}}, "DISK", 16);
    ok &= write(dir, "prodos_small", prodos);
    ok &= write(dir, "prodos_2img", inTwoImg(prodos, 1));
    ok &= write(dir, "prodos_dos_order", inDosOrder(makeProdosVolume({small}, "FLOPPY", 280)));
    ok &= write(dir, "nufx_disk_lzw1", makeNufx({{"DISK", true, prodos, 0, NufxFormat::Lzw1, {}}}));
    ok &= write(dir, "nufx_disk_lzw2", makeNufx({{"DISK", true, prodos, 0, NufxFormat::Lzw2, {}}}, true));
    ok &= write(dir, "nufx_files",
                makeNufx({{"A/SMALL", false, small.data, 0x06, NufxFormat::Lzw2, {}},
                          {"NOTES", false, Bytes(3000, 'a'), 0x04, NufxFormat::Lzw1, {}},
                          {"RAW", false, small.data, 0x06, NufxFormat::Stored, {}}}));
    Bytes sit(64, 0);
    std::memcpy(sit.data(), "SIT!", 4);
    std::memcpy(sit.data() + 10, "rLau", 4);
    ok &= write(dir, "stuffit", sit);
    if (!ok) {
        std::fprintf(stderr, "make_container_seeds: cannot write in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
