/* SPDX-License-Identifier: MIT */
// What a file is, judged by the host before it hands the file to the module
// as type 1518: another format (refused), or a MacPaint picture whose packed
// data are scanned line by line with the module's rules, to explain a picture
// that will come out garbled. The module is driven the same either way.
#ifndef MPCONVERT_IDENTIFY_H
#define MPCONVERT_IDENTIFY_H

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"

struct MacBinaryHeader {
    bool present = false;       // a MacBinary header fills the first 128 bytes
    std::string version;        // "I", "II", "III", or "unknown" for a bare one that only names PNTG
    std::string name;           // the Mac file name, bytes as stored
    std::string type;           // the four-character type code, "PNTG" for MacPaint
    std::string creator;        // the four-character creator code
    uint32_t dataForkBytes = 0; // as the header states them
    uint32_t resourceForkBytes = 0;
};

// The packed data as the module reads them: from where it starts (640 when
// byte 65 is 'P', else 512), 720 lines, each decoded by itself.
struct PackedScan {
    uint64_t dataStart = 0;     // file offset of the first count byte
    uint64_t dataEnd = 0;       // offset after the last byte of line 720, or the file's end
    uint32_t linesCrossing = 0; // lines whose last run goes past byte 72
    uint32_t shortLine = 0;     // the line (from 1) in which the data end; 0 when all 720 are whole
    uint32_t count0x80Runs = 0; // runs with the count byte 0x80, 129 copies to the module
    uint64_t trailingBytes = 0; // bytes after dataEnd: block padding, a resource fork
};

struct FileIdentity {
    uint64_t fileBytes = 0;
    std::string otherFormat; // what the file is instead, with its article ("a PNG image"); empty if none
    MacBinaryHeader macBinary;
    bool byte65IsP = false;  // the module's one-byte MacBinary test
    bool hasVersion = false; // the file reaches the header's version field
    uint32_t headerVersion = 0;
    PackedScan scan;
    std::vector<std::string> warnings; // one line each: the picture will likely not be what the file meant
};

// Reads the input from its start (at most about 200 KB). False, with a
// message, when it cannot be read.
bool identifyFile(Input &input, FileIdentity &identity, std::string &error);

// The bytes of a Mac name or code, printable ASCII as it is, any other byte
// as \xNN, a backslash as \\.
std::string escapedMacText(const std::string &bytes);

#endif
