// SPDX-License-Identifier: MIT
#include "trace.h"

#include <cstdarg>
#include <cstdio>

// NOLINTNEXTLINE(cert-dcl50-cpp): printf-style, checked against its arguments by the format attribute
void Trace::line(int depth, const char *format, ...) {
    if (!on_)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    (void)vsnprintf(text, sizeof text, format, arguments); // a longer line is cut at 511 bytes
    va_end(arguments);
    std::string whole = prefix_ + std::string(static_cast<size_t>(depth) * 2, ' ') + text + "\n";
    std::lock_guard<std::mutex> lock(*output_);
    (void)fwrite(whole.data(), 1, whole.size(), stdout); // standard output is checked at exit
}
