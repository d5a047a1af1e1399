/* SPDX-License-Identifier: MIT */
// The --trace listing: one line per call the host makes and per call it
// receives, indented by nesting, on standard output. Lines of documents
// decoded at the same time do not mix within a line.
#ifndef MPCONVERT_TRACE_H
#define MPCONVERT_TRACE_H

#include <mutex>
#include <string>

class Trace {
  public:
    // Off: every call is a test of one flag. `prefix` starts each line.
    Trace(bool on, std::mutex *output, std::string prefix)
        : on_(on), output_(output), prefix_(std::move(prefix)) {}

    bool on() const { return on_; }
    // A printf-style line at nesting depth `depth` (two spaces each).
    void line(int depth, const char *format, ...) __attribute__((format(printf, 3, 4)));

  private:
    bool on_;
    std::mutex *output_;
    std::string prefix_;
};

#endif
