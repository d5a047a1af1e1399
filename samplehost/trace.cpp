#include "trace.h"

#include <cstdarg>
#include <cstdio>

void Trace::line(int depth, const char *format, ...) {
    if (!on_)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string whole = prefix_ + std::string(static_cast<size_t>(depth) * 2, ' ') + text + "\n";
    std::lock_guard<std::mutex> lock(*output_);
    fwrite(whole.data(), 1, whole.size(), stdout);
}
