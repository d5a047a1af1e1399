/* SPDX-License-Identifier: MIT */
// What the module must deliver, written plainly from the reading rules, one
// byte at a time, and sharing no code with the module's reader and decoder:
// the block reader over a host file, with the reads and seeks it must make
// of it, the header skip, and the runs of one packed line. The decoder
// differential test and the fuzz harness hold the module to it.
#ifndef MACPAINT_TESTS_REFERENCE_READER_H
#define MACPAINT_TESTS_REFERENCE_READER_H

#include <cstdint>

#include "fake_host_file.h"

struct ReferenceReader {
    FakeHostFile *file;       // the reference's own copy of the host's file
    bool held = false;        // a block buffer exists
    int32_t count = 0;        // bytes the last block read delivered, 0 to 4096
    uint32_t end = 0;         // file offset just past the buffered block
    int32_t left = 0;         // bytes of the block not yet fetched; negative past the end
    uint32_t at = 0;          // index in the block of the next byte
    uint8_t block[4096] = {}; // what the host placed in the last read

    explicit ReferenceReader(FakeHostFile &hostFile) : file(&hostFile) {}

    void reset();              // the all-zero state of a fresh proc block or a failed open
    void open();               // a successful open: buffer held, the headers skipped
    void close();              // no buffer; the position stays where it was
    uint32_t position() const; // where the next fetch reads, modulo 2^32
    int fetch() {              // 0 to 255, or -1 when no byte is left
        if (left > 0) {
            left--;
            return block[at++];
        }
        return fetchPastBlock();
    }
    void seek(uint32_t target);
    // The bytes the line's runs made: 72, or more when its last run passes
    // the line's end.
    int decodeLine(uint8_t line[72]);

  private:
    int fetchPastBlock(); // the block is used up: the next one, or -1
    void readBlock();
};

#endif
