// SPDX-License-Identifier: MIT
#include "identify.h"

#include <cstring>
#include <string_view>

#include "macpaint.h"

using namespace std::string_view_literals;

namespace {

constexpr uint64_t kMacBinaryBytes = 128;
constexpr uint64_t kMacPaintHeaderBytes = 512;
constexpr size_t kMacBinaryTypeAt = 65;
// The most one line can take: 71 one-byte literals, then 129 bytes of a
// 128-byte literal begun at byte 71.
constexpr uint64_t kLineMostBytes = 71 * 2 + 129;
constexpr uint64_t kScanMostBytes = kMacBinaryBytes + kMacPaintHeaderBytes + MACPAINT_HEIGHT * kLineMostBytes;
// Enough of the start to tell text from binary.
constexpr size_t kTextSampleBytes = 1024;

// Formats that announce themselves in their first bytes. A MacPaint or
// MacBinary file begins with a zero byte, so a signature that does not cannot
// match one; of those that do, each is longer than a MacPaint header's
// plausible start.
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
    {0, "(This file must be converted with BinHex"sv, "a BinHex file"},
    {0, "\0\x05\x16\0"sv, "an AppleSingle file"},
    {0, "\0\x05\x16\x07"sv, "an AppleDouble file (Finder data and resource fork, not the picture)"},
    {0, "\xfe\xff"sv, "a text file (UTF-16)"},
    {0, "\xff\xfe"sv, "a text file (UTF-16)"},
    // A PICT file keeps a 512-byte header too; its version 2 opcodes follow
    // the picture's size and frame.
    {kMacPaintHeaderBytes + 10, "\0\x11\x02\xff\x0c\0"sv, "a PICT picture"},
};

bool startsWith(const std::vector<uint8_t> &bytes, size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && memcmp(&bytes[offset], magic.data(), magic.size()) == 0;
}

uint32_t bigEndian32(const uint8_t *at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// "BM", then a 32-bit size and four reserved zero bytes.
bool isBmp(const std::vector<uint8_t> &b) {
    return b.size() >= 14 && b[0] == 'B' && b[1] == 'M' && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0;
}

// P1 to P7 and white space: PBM, PGM, PPM, PAM.
bool isNetpbm(const std::vector<uint8_t> &b) {
    return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
           (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r');
}

// No zero byte and no control character but the usual few: a MacPaint
// header's first byte is always zero, so this never takes one for text.
bool isText(const std::vector<uint8_t> &b) {
    if (b.empty())
        return false;
    size_t sample = b.size() < kTextSampleBytes ? b.size() : kTextSampleBytes;
    for (size_t i = 0; i < sample; i++) {
        uint8_t c = b[i];
        bool control = c < 0x20 && !(c >= '\a' && c <= '\r') && c != 0x1b;
        if (control || c == 0x7f)
            return false;
    }
    return true;
}

std::string otherFormatOf(const std::vector<uint8_t> &bytes) {
    for (const Signature &signature : kSignatures)
        if (startsWith(bytes, signature.offset, signature.magic))
            return signature.what;
    if (isBmp(bytes))
        return "a BMP image";
    if (isNetpbm(bytes))
        return "a netpbm image (PBM, PGM, PPM or PAM)";
    if (isText(bytes))
        return "a text file";
    return "";
}

// CRC-16 with the polynomial 0x1021 from 0, as MacBinary II stores it.
uint16_t macBinaryCrc(const uint8_t *bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A MacBinary header: a zero byte, a name of 1 to 63 bytes, zero bytes at 74
// and 82, fork lengths below 2^31; or, bare, a zero byte and the type PNTG,
// which some converters write and nothing else. MacBinary I has no CRC.
MacBinaryHeader readMacBinary(const std::vector<uint8_t> &b) {
    MacBinaryHeader header;
    if (b.size() < kMacBinaryBytes || b[0] != 0)
        return header;
    uint32_t dataBytes = bigEndian32(&b[83]), resourceBytes = bigEndian32(&b[87]);
    bool complete = b[1] >= 1 && b[1] <= 63 && b[74] == 0 && b[82] == 0 && dataBytes < 0x80000000u &&
                    resourceBytes < 0x80000000u;
    bool bare = memcmp(&b[kMacBinaryTypeAt], "PNTG", 4) == 0;
    if (!complete && !bare)
        return header;
    header.present = true;
    if (!complete)
        header.version = "unknown";
    else if (macBinaryCrc(b.data(), 124) != (b[124] << 8 | b[125]) || b[123] != 129)
        header.version = "I";
    else
        header.version = memcmp(&b[102], "mBIN", 4) == 0 ? "III" : "II";
    size_t nameBytes = b[1] <= 63 ? b[1] : 63;
    header.name.assign(reinterpret_cast<const char *>(&b[2]), nameBytes);
    header.type.assign(reinterpret_cast<const char *>(&b[65]), 4);
    header.creator.assign(reinterpret_cast<const char *>(&b[69]), 4);
    header.dataForkBytes = dataBytes;
    header.resourceForkBytes = resourceBytes;
    return header;
}

// Walks the 720 lines as the module decodes them, counting bytes instead of
// storing them. `b` holds the file's first bytes, all that 720 lines can use.
PackedScan scanPackedData(const std::vector<uint8_t> &b, uint64_t fileBytes, uint64_t start) {
    PackedScan scan;
    scan.dataStart = start;
    uint64_t at = start;
    for (uint32_t line = 1; line <= MACPAINT_HEIGHT && scan.shortLine == 0; line++) {
        uint32_t written = 0;
        while (written < MACPAINT_LINE_BYTES) {
            if (at >= b.size()) {
                scan.shortLine = line;
                break;
            }
            uint8_t count = b[at++];
            // A literal of count + 1 bytes, or one byte repeated; 0x80 makes 129 copies.
            uint32_t literal = count < 0x80 ? count + 1u : 0;
            uint32_t produced = count < 0x80 ? literal : count == 0x80 ? 129 : 257u - count;
            scan.count0x80Runs += count == 0x80 ? 1 : 0;
            uint64_t needs = count < 0x80 ? literal : 1;
            if (b.size() - at < needs) {
                scan.shortLine = line;
                break;
            }
            at += needs;
            written += produced;
        }
        if (scan.shortLine == 0 && written > MACPAINT_LINE_BYTES)
            scan.linesCrossing++;
    }
    scan.dataEnd = scan.shortLine ? fileBytes : at;
    scan.trailingBytes = fileBytes - scan.dataEnd;
    return scan;
}

} // namespace

std::string escapedMacText(const std::string &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\\')
            text += "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            text += static_cast<char>(c);
        else
            text += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
    return text;
}

bool identifyFile(Input &input, FileIdentity &identity, std::string &error) {
    identity = FileIdentity{};
    identity.fileBytes = input.bytes();
    uint64_t wanted = identity.fileBytes < kScanMostBytes ? identity.fileBytes : kScanMostBytes;
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
    bool failed = false;
    if (!input.seek(0) || input.read(bytes.data(), static_cast<uint32_t>(wanted), failed) != wanted ||
        failed) {
        error = "cannot read: the input could not be read or positioned";
        return false;
    }

    identity.otherFormat = otherFormatOf(bytes);
    identity.macBinary = readMacBinary(bytes);
    const MacBinaryHeader &macBinary = identity.macBinary;
    if (identity.otherFormat.empty() && macBinary.present && macBinary.type != "PNTG")
        identity.otherFormat = "a MacBinary file of type '" + escapedMacText(macBinary.type) +
                               "' and creator '" + escapedMacText(macBinary.creator) + "'";

    // The module takes 'P' at byte 65 for a MacBinary header and skips 128
    // bytes more; the scan reads the data where it does.
    identity.byte65IsP = bytes.size() > kMacBinaryTypeAt && bytes[kMacBinaryTypeAt] == 'P';
    uint64_t headerAt = macBinary.present ? kMacBinaryBytes : 0;
    identity.hasVersion = bytes.size() >= headerAt + 4;
    if (identity.hasVersion)
        identity.headerVersion = bigEndian32(&bytes[headerAt]);
    identity.scan = scanPackedData(bytes, identity.fileBytes,
                                   (identity.byte65IsP ? kMacBinaryBytes : 0) + kMacPaintHeaderBytes);

    std::vector<std::string> &warnings = identity.warnings;
    if (identity.byte65IsP && !macBinary.present)
        warnings.push_back("byte 65 is 'P' but no MacBinary header is there: the module takes it for one and "
                           "skips 128 bytes of picture data, so the picture is likely garbled");
    if (identity.hasVersion && identity.headerVersion != 0 && identity.headerVersion != 2 &&
        identity.headerVersion != 3)
        warnings.push_back("the header's version field is " + std::to_string(identity.headerVersion) +
                           ", not 0, 2 or 3");
    if (identity.scan.linesCrossing > 0)
        warnings.push_back("runs cross the line end in " + std::to_string(identity.scan.linesCrossing) +
                           " of " + std::to_string(MACPAINT_HEIGHT) +
                           " lines: the file was likely packed as one stream, not line by line, so the "
                           "picture is likely garbled");
    return true;
}
