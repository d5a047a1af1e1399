// SPDX-License-Identifier: MIT
#include "input.h"

#include <cstring>

bool Input::openFile(const std::string &path, std::string &error) {
    name_ = path;
    file_ = os::openInput(path, error);
    return file_ != nullptr;
}

void Input::openBuffer(const std::string &name, const uint8_t *bytes, uint64_t count) {
    name_ = name;
    buffer_ = bytes;
    bufferBytes_ = count;
    bufferAt_ = 0;
}

uint32_t Input::read(void *to, uint32_t count, bool &failed) {
    if (file_)
        return os::readInput(file_, to, count, failed);
    uint64_t left = bufferAt_ < bufferBytes_ ? bufferBytes_ - bufferAt_ : 0;
    uint32_t got = left < count ? static_cast<uint32_t>(left) : count;
    if (got > 0)
        memcpy(to, buffer_ + bufferAt_, got);
    bufferAt_ += got;
    return got;
}

bool Input::seek(uint64_t offset) {
    if (file_)
        return os::seekInput(file_, offset);
    bufferAt_ = offset;
    return true;
}
