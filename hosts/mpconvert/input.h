/* SPDX-License-Identifier: MIT */
// A document's bytes as the host file object reads them: a file on disk, or
// bytes in memory (standard input, or what the finder presents).
#ifndef MPCONVERT_INPUT_H
#define MPCONVERT_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

class Input {
  public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    // The name in messages; "-" for standard input.
    const std::string &name() const { return name_; }

    // Opens a file; false, with a message, when it cannot be read.
    bool openFile(const std::string &path, std::string &error);
    // Reads from `count` bytes at `bytes`, which must outlive this object.
    void openBuffer(const std::string &name, const uint8_t *bytes, uint64_t count);
    ~Input() { os::closeInput(file_); }

    uint64_t bytes() const { return file_ ? os::inputBytes(file_) : bufferBytes_; }
    // Up to `count` bytes from the current position; fewer only at the end or
    // on a read error, which sets `failed`.
    uint32_t read(void *to, uint32_t count, bool &failed);
    bool seek(uint64_t offset);

  private:
    std::string name_;
    os::InputFile *file_ = nullptr;
    const uint8_t *buffer_ = nullptr;
    uint64_t bufferBytes_ = 0;
    uint64_t bufferAt_ = 0;
};

#endif
