// SPDX-License-Identifier: MIT
#include "signatures.h"

#include "byte_order.h"
#include "wrapper_signatures.h"

#include <cstring>
#include <string_view>

namespace mpf {

namespace {

using namespace std::string_view_literals;

constexpr size_t kTextSampleBytes = 1024;
constexpr size_t kTextLeastBytes = 16;
constexpr size_t kPictHeaderBytes = 512;

// Formats that announce themselves in their first bytes. Each is longer than
// a MacPaint header's plausible start or sits where no MacPaint header puts
// such bytes; a match is still only evidence.
struct Signature {
    size_t offset;
    std::string_view magic;
    const char *what;
};

constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, "a PNG image"},
    {0, "\xff\xd8\xff"sv, "a JPEG image"},
    {0, "GIF87a"sv, "a GIF image"},
    {0, "GIF89a"sv, "a GIF image"},
    {0, "II*\0"sv, "a TIFF image"},
    {0, "MM\0*"sv, "a TIFF image"},
    {0, "%PDF-"sv, "a PDF document"},
    {0, "%!"sv, "a PostScript document"},
    {0, "\xc5\xd0\xd3\xc6"sv, "a PostScript document (EPS)"},
    {0, "PK\3\4"sv, "a ZIP archive"},
    {0, "PK\5\6"sv, "a ZIP archive"},
    {0, "PK\7\x08"sv, "a ZIP archive"},
    {0, "\x1f\x8b"sv, "a gzip-compressed file"},
    {0, "BZh"sv, "a bzip2-compressed file"},
    {0,
     "\xfd"
     "7zXZ\0"sv,
     "an xz-compressed file"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "a 7-Zip archive"},
    {0, "SIT!"sv, "a StuffIt archive"},
    {0, "StuffIt (c)"sv, "a StuffIt archive"},
    {0,
     "\x7f"
     "ELF"sv,
     "an ELF executable"},
    {0, "\xfe\xed\xfa\xce"sv, "a Mach-O executable"},
    {0, "\xfe\xed\xfa\xcf"sv, "a Mach-O executable"},
    {0, "\xce\xfa\xed\xfe"sv, "a Mach-O executable"},
    {0, "\xcf\xfa\xed\xfe"sv, "a Mach-O executable"},
    {0, "\xca\xfe\xba\xbe"sv, "a Mach-O universal executable"},
    {0, "\xfe\xff"sv, "a text file (UTF-16)"},
    {0, "\xff\xfe"sv, "a text file (UTF-16)"},
    // A PICT file keeps a 512-byte header too; after the picture's size and
    // frame come the version opcodes: 0x0011 0x02FF for version 2, 0x11 0x01
    // for version 1. Some tools drop the 512 bytes.
    {kPictHeaderBytes + 10, "\0\x11\x02\xff\x0c\0"sv, "a PICT picture"},
    {kPictHeaderBytes + 10, "\x11\x01"sv, "a PICT picture (version 1)"},
    {10, "\0\x11\x02\xff\x0c\0"sv, "a PICT picture without its 512-byte header"},
    {10, "\x11\x01"sv, "a PICT picture (version 1) without its 512-byte header"},
};

bool startsWith(const uint8_t *bytes, size_t count, size_t offset, std::string_view magic) {
    return count >= offset + magic.size() && memcmp(bytes + offset, magic.data(), magic.size()) == 0;
}

// "BM", then a 32-bit size and four reserved zero bytes.
bool isBmp(const uint8_t *b, size_t count) {
    return count >= 14 && b[0] == 'B' && b[1] == 'M' && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0;
}

// P1 to P7 and white space: PBM, PGM, PPM, PAM.
bool isNetpbm(const uint8_t *b, size_t count) {
    return count >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
           (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r');
}

// "MZ" and, at 60, the offset of a "PE\0\0" header inside the file; or a
// DOS program alone, whose header's page counts fit the file.
bool isPe(const uint8_t *b, size_t count) {
    if (count < 64 || b[0] != 'M' || b[1] != 'Z')
        return false;
    uint32_t at = uint32_t{b[60]} | uint32_t{b[61]} << 8 | uint32_t{b[62]} << 16 | uint32_t{b[63]} << 24;
    return at >= 64 && at <= count - 4 && memcmp(b + at, "PE\0\0", 4) == 0;
}

// No zero byte and no control character but the usual few, and mostly
// printable ASCII: bytes with the top bit set are letters of some text, not
// most of it (random bytes are no text).
bool isText(const uint8_t *b, size_t count) {
    // A few bytes are printable by chance: they show no text.
    if (count < kTextLeastBytes)
        return false;
    size_t sample = count < kTextSampleBytes ? count : kTextSampleBytes;
    size_t high = 0;
    for (size_t i = 0; i < sample; i++) {
        uint8_t c = b[i];
        bool control = c < 0x20 && !(c >= '\a' && c <= '\r') && c != 0x1b;
        if (control || c == 0x7f)
            return false;
        high += c >> 7;
    }
    return high * 10 <= sample;
}

// The wrappers of Mac files, by the bytes their readers test for: what
// reaches here is one whose reader did not open it.
const char *wrapperOf(const uint8_t *b, size_t count) {
    if (startsWith(b, count, 0, kBinHexBanner))
        return "a BinHex file";
    if (count < 4)
        return nullptr;
    const uint32_t magic = be32(b);
    if (magic == kAppleSingleMagic)
        return "an AppleSingle file";
    if (magic == kAppleDoubleMagic)
        return "an AppleDouble file (Finder data and resource fork, not the picture)";
    return nullptr;
}

} // namespace

std::string otherFormatOf(const uint8_t *bytes, size_t count) {
    if (const char *wrapper = wrapperOf(bytes, count))
        return wrapper;
    for (const Signature &signature : kSignatures)
        if (startsWith(bytes, count, signature.offset, signature.magic))
            return signature.what;
    if (isPe(bytes, count))
        return "a Windows executable (PE)";
    if (count >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return "a DOS executable";
    if (isBmp(bytes, count))
        return "a BMP image";
    if (isNetpbm(bytes, count))
        return "a netpbm image (PBM, PGM, PPM or PAM)";
    if (isText(bytes, count))
        return "a text file";
    return "";
}

} // namespace mpf
