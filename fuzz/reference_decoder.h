// A reference for what the module must deliver, kept apart from the module's
// own reader and decoder and written for plainness, not speed: the block
// reader's position arithmetic over a host file, and the run rules of one
// packed line.
#ifndef MACPAINT_FUZZ_REFERENCE_DECODER_H
#define MACPAINT_FUZZ_REFERENCE_DECODER_H

#include <cstdint>

#include "script_file.h"

struct RefReader {
    ScriptFile *file = nullptr;
    bool held = false;        // a block buffer exists
    int32_t count = 0;        // bytes the last block read delivered, 0 to 4096
    uint32_t end = 0;         // file offset just past the buffered block
    int32_t left = 0;         // bytes of the block not yet fetched; negative past the end
    uint32_t at = 0;          // index in the block of the next byte
    uint8_t block[4096] = {}; // what the host placed in the last read

    void reset();              // the all-zero state of a fresh or failed open
    void open();               // buffer held, first fetch reads block 0
    void close();              // no buffer; the position stays where it was
    uint32_t position() const; // where the next fetch reads, modulo 2^32
    int fetch();               // 0 to 255, or -1 when no byte is left
    void seek(uint32_t target);

  private:
    void readBlock();
};

// Decodes one packed line into `line` (72 bytes).
void refDecodeLine(RefReader &reader, uint8_t line[72]);

#endif
