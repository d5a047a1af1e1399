// SPDX-License-Identifier: MIT
// Files for the finder's tests, made in code: pictures, packed line by line
// or as one continuous stream, MacBinary headers of each
// version, prefixes, and the module driven over a finder's host file.
#ifndef MACPAINT_TESTS_FINDER_CASES_H
#define MACPAINT_TESTS_FINDER_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host_file.h"
#include "packbits.h"

constexpr size_t kRasterBytes = 720 * 72;

// A 576 x 720 picture of blank bands, noise and shapes, by seed: long
// repeats, short repeats and literals, in every mix.
Bytes madePicture(uint32_t seed);
Bytes randomBytes(size_t count, uint32_t seed);

Bytes packPerLine(const Bytes &raster);
Bytes packOneStream(const Bytes &raster);

// A 512-byte MacPaint header: the version at 0, patterns, zero padding.
Bytes paintHeader(uint32_t version = 0);

// A MacBinary header of version 1, 2 or 3 over `dataFork`, with the forks
// padded to 128 bytes; `resourceFork` follows.
Bytes macBinaryOf(const Bytes &dataFork, int version, const char type[4], const std::string &name = "picture",
                  const Bytes &resourceFork = {});

// 128 bytes of a small x86 DOS program ("MZ", a header, code printing a line).
Bytes dosStub();

// The module over `file`, as a host drives it: the 720 lines, one raster.
Bytes decodeOver(HostFile *file);

// The module over the bytes as a plain host file of them.
Bytes decodeBytes(const Bytes &bytes);

#endif

// A continuous decoder of the data from `start`, as a stream-reading peer
// decodes: runs fill the picture across line ends, 0x80 makes 129 copies,
// what passes the picture's end is dropped, missing bytes are 0xFF.
Bytes decodeAsOneStream(const Bytes &file, size_t start);

// The cases the oracle step writes for netpbm's continuous decoder: NAME.mac
// files packed as one stream, in `dir`. False when one cannot be written.
bool writeOneStreamCases(const std::string &dir);

// One file of each class the finder tells apart, as the notes show them:
// NAME.mac, and NAME.meant.pbm for the picture its maker meant (none for the
// empty file and the noise). False when one cannot be written.
bool writeClassCases(const std::string &dir);

// For each NAME.mac in `dir`: the picture as stored and as found, each
// against NAME.pbm (netpbm's decoding) and NAME.meant.pbm where they exist,
// mpfNote's line and mpfReport's record, printed to standard output; the
// two pictures are left beside it as NAME.stored.pbm and NAME.found.pbm.
void describeCases(const std::string &dir);
