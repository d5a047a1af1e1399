// SPDX-License-Identifier: MIT
// libFuzzer entry over the container layer: each input is one file, opened
// as a container, and (cut in two at a point its first byte chooses) as an
// AppleDouble header with the file beside it. Every entry's data fork is
// read whole, so that ASan sees any view that runs past what is there, and
// every safe path is held to what a host relies on: relative, no empty,
// "." or ".." component, no ':' or '\', distinct under case folding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "macpaint_finder.h"

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

void checkContainer(MpfContainer *c) {
    require(c != nullptr);
    mpfSetSafePathSuffix(c, ".png");
    std::set<std::string> seen;
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < mpfEntryCount(c); ++i) {
        const MpfEntry *e = mpfEntryAt(c, i);
        for (uint64_t b = 0; b < e->dataForkBytes; ++b)
            sink = sink ^ e->dataFork[b];
        for (uint32_t k = 0; k < e->componentCount; ++k)
            require(e->components[k] != nullptr);
        const std::string path = mpfSafePath(c, i);
        require(!path.empty() && path[0] != '/' && path.size() <= 250);
        std::string folded;
        for (const char ch : path)
            folded += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
        require(seen.insert(folded).second);
        size_t start = 0;
        for (;;) {
            const size_t end = path.find('/', start);
            const std::string part =
                path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            require(!part.empty() && part != "." && part != ".." && part.back() != '.' && part.back() != ' ');
            require(part.find(':') == std::string::npos && part.find('\\') == std::string::npos);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    for (uint32_t i = 0; i < mpfContainerMessageCount(c); ++i)
        require(mpfContainerMessage(c, i) != nullptr);
    /* The code and the text name the same thing: both none, or both some. */
    const uint32_t code = mpfContainerKindCode(c);
    require(code <= MPF_CONTAINER_DOS_ORDER &&
            (code == MPF_CONTAINER_NONE) == (mpfContainerKind(c)[0] == '\0'));
    mpfCloseContainer(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    checkContainer(mpfOpenContainer(data, size));
    if (size > 1) {
        const size_t cut = 1 + static_cast<size_t>(data[0]) * (size - 1) / 256;
        checkContainer(mpfOpenAppleDouble(data + 1, cut - 1, data + cut, size - cut, "beside"));
    }
    return 0;
}
