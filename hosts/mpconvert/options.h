/* SPDX-License-Identifier: MIT */
// mpconvert's command line: the options, the rules between them, the list of
// inputs read from a file, and the name each picture is written under.
#ifndef MPCONVERT_OPTIONS_H
#define MPCONVERT_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document.h"
#include "plan.h"

// --help's text.
extern const char kUsage[];

enum class Format { Png, Pbm };

// The name that stands for standard input and standard output.
const char kStandardStream[] = "-";
// A list of inputs on standard input is read whole, up to this much.
constexpr size_t kStandardInputMostBytes = size_t{256} << 20;

// How much mpconvert says on standard error.
enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    std::vector<std::string> inputs;
    std::string inputsFrom;
    std::string output;
    std::string outputFolder;
    Format format = Format::Png;
    bool info = false;
    bool list = false;
    bool force = false;
    bool asStored = false;
    bool smallest = false;
    unsigned jobs = 1;
    std::string modulePath;
    bool setLocalBuffer = false;
    uint32_t localBufferKib = 0;
    DocumentSettings document;
    bool trace = false;
    Verbosity verbosity = Verbosity::Normal;
    bool help = false;
    bool version = false;
};

// Sets `error` to `text`; false, to return at once.
bool fail(std::string &error, const std::string &text);

// False, with a message, when the command line is wrong.
bool parseOptions(const std::vector<std::string> &args, Options &options, std::string &error);

// Appends the names that the file `from` (- for standard input) lists, one a line.
bool readInputList(const std::string &from, std::vector<std::string> &names, std::string &error);

// The rules between options and inputs, once every input is known.
bool checkOptions(const Options &options, std::string &error);

// NAME.mac -> NAME.png beside the input, or FOLDER/NAME.png with -d; a name
// without an extension gets one. -o FILE is FILE, as named.
OutputPlace placeFor(const std::string &input, const Options &options);
// The same as it is shown.
std::string outputFor(const std::string &input, const Options &options);

#endif
