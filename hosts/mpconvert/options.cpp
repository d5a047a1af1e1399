// SPDX-License-Identifier: MIT
// mpconvert's command line: parsing, the rules between options and inputs,
// the list of inputs from a file, and the names of the outputs.
#include "options.h"

#include <cstdlib>

#include "input.h"
#include "os.h"

const char kUsage[] = "Usage: mpconvert [OPTION]... FILE...\n"
                      "  or:  mpconvert --info [OPTION]... FILE...\n"
                      "Convert MacPaint files to PNG or PBM through the MacPaint reader module,\n"
                      "which is loaded at run time and driven exactly as a host drives it.\n"
                      "Each file is examined first: the picture is found by its packed data (after\n"
                      "a MacBinary header or a prefix, or packed as one stream) and handed over as\n"
                      "found. Files of another format are refused; a FILE of - is standard input.\n"
                      "\n"
                      "  -o FILE               write the picture to FILE (one input only), - for\n"
                      "                        standard output; without -o or -d the picture goes\n"
                      "                        beside the input, as NAME.png or NAME.pbm\n"
                      "  -d, --output-dir DIR  write each picture into the folder DIR, as NAME.png\n"
                      "                        or NAME.pbm after the input's base name; a\n"
                      "                        container's pictures keep its folders, and go into\n"
                      "                        DIR/NAME/ (NAME the container's, without extension)\n"
                      "                        when one would meet another input's; no link below\n"
                      "                        DIR is followed\n"
                      "  -f, --format FORMAT   png (the default) or pbm\n"
                      "      --smallest        pack each PNG as small as mpconvert can, taking some\n"
                      "                        tens of milliseconds more a picture\n"
                      "      --inputs-from LIST\n"
                      "                        read further input names from the file LIST, one a\n"
                      "                        line (- for standard input)\n"
                      "      --list            list what each container holds (path, type, creator,\n"
                      "                        size, whether it is a picture), converting nothing\n"
                      "      --info            print a report on each file (key: value lines, a blank\n"
                      "                        line after each file) instead of converting it\n"
                      "      --force           convert files of another format too\n"
                      "      --as-stored       hand the module each file exactly as it stands, as the\n"
                      "                        module's own rule reads it, nothing skipped or re-split\n"
                      "  -j, --jobs N          convert N files at a time, one proc block each (default 1)\n"
                      "      --module PATH     load this module file instead of the one beside mpconvert\n"
                      "      --local-buffer-kib N\n"
                      "                        answer N to the module's query of option 112, the size in\n"
                      "                        KiB of its local buffer (the stand-in optlib only)\n"
                      "      --type-id N       pass N to VwStreamOpen as the file type id (default 1518)\n"
                      "  -v, --verbose         say on standard error what was done with each file\n"
                      "                        (its output, what was skipped) and a closing count\n"
                      "  -q, --quiet           say on standard error only what failed or was refused,\n"
                      "                        not warnings or notes\n"
                      "      --trace           list on standard output every call made to the module\n"
                      "                        and every output routine call received, one per line\n"
                      "      --check-resume    decode each file a second time, pausing after every line,\n"
                      "                        recording the position and restoring it into a fresh proc\n"
                      "                        block; report whether both decodes are identical\n"
                      "  -h, --help            show this help and exit\n"
                      "      --version         show the version and exit\n"
                      "\n"
                      "Standard input, a named pipe or a process substitution is read as a stream, up\n"
                      "to its first 1 MiB (a MacPaint file, even in MacBinary, is far smaller); a\n"
                      "container on a stream is spooled to a temporary file, up to 256 MiB, and its\n"
                      "pictures go into -d DIR or ./stdin-pictures (NAME-pictures for a pipe NAME).\n"
                      "A file named twice is converted once. Nothing is said on standard error when\n"
                      "every file converts cleanly.\n"
                      "\n"
                      "Exit status: 0 every picture written whole and right (or reported), 1 a file\n"
                      "failed or was refused (an empty file too) or standard output failed, 2 wrong\n"
                      "usage, 3 the module would not load, 4 the resume check found a difference (in\n"
                      "a container's picture too), 5 every picture written, but at least one damaged\n"
                      "or doubtful (the warnings name what).\n"
                      "The manual page mpconvert(1) tells more.\n";

namespace {

// The module takes the option's KiB times 1024 as a 32-bit number of bytes: a
// larger count would wrap round to a buffer of another size.
constexpr uint64_t kLocalBufferMostKib = (uint64_t{1} << 32) / 1024 - 1;

bool parseNumber(const std::string &text, uint64_t highest, uint64_t &value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= highest;
}

// The names in `list`, one a line; empty lines are skipped, and a CR before
// the line end is dropped.
void appendLines(const std::vector<uint8_t> &list, std::vector<std::string> &names) {
    std::string line;
    for (size_t i = 0; i <= list.size(); i++) {
        if (i < list.size() && list[i] != '\n') {
            line += static_cast<char>(list[i]);
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.push_back(line);
        line.clear();
    }
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

} // namespace

bool fail(std::string &error, const std::string &text) {
    error = text;
    return false;
}

// False, with a message, when the command line is wrong.
bool parseOptions(const std::vector<std::string> &args, Options &options, std::string &error) {
    bool optionsEnd = false;
    for (size_t i = 1; i < args.size(); i++) {
        std::string arg = args[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // Values come as the next argument, after '=' for long options, or
        // glued to a short option (-j4).
        std::string name = arg, value;
        bool glued = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            glued = true;
        } else if (arg.size() > 2 && arg[1] != '-') {
            name = arg.substr(0, 2);
            value = arg.substr(2);
            glued = true;
        }
        auto takeValue = [&]() {
            if (glued)
                return true;
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        uint64_t number = 0;
        if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "--version" && !glued) {
            options.version = true;
        } else if (name == "--list" && !glued) {
            options.list = true;
        } else if (name == "--info" && !glued) {
            options.info = true;
        } else if (name == "--force" && !glued) {
            options.force = true;
        } else if (name == "--as-stored" && !glued) {
            options.asStored = true;
        } else if (name == "--smallest" && !glued) {
            options.smallest = true;
        } else if (name == "-d" || name == "--output-dir") {
            if (!takeValue())
                return false;
            if (value.empty())
                return fail(error, "-d wants a folder");
            options.outputFolder = value;
        } else if (name == "--inputs-from") {
            if (!takeValue())
                return false;
            options.inputsFrom = value;
        } else if ((name == "-v" || name == "--verbose") && !glued) {
            options.verbosity = Verbosity::Verbose;
        } else if ((name == "-q" || name == "--quiet") && !glued) {
            options.verbosity = Verbosity::Quiet;
        } else if (name == "--trace" && !glued) {
            options.trace = true;
        } else if (name == "--check-resume" && !glued) {
            options.document.checkResume = true;
        } else if (name == "-o") {
            if (!takeValue())
                return false;
            if (value.empty())
                return fail(error, "-o wants a file name");
            if (!options.output.empty())
                return fail(error, "-o given twice (" + options.output + " and " + value + "); give one");
            options.output = value;
        } else if (name == "-f" || name == "--format") {
            if (!takeValue())
                return false;
            if (value == "png")
                options.format = Format::Png;
            else if (value == "pbm")
                options.format = Format::Pbm;
            else
                return fail(error, "unknown format '" + value + "' (png or pbm)");
        } else if (name == "-j" || name == "--jobs") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 256, number) || number == 0)
                return fail(error, "-j wants a number of threads from 1 to 256, not '" + value + "'");
            options.jobs = static_cast<unsigned>(number);
        } else if (name == "--module") {
            if (!takeValue())
                return false;
            options.modulePath = value;
        } else if (name == "--local-buffer-kib") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, kLocalBufferMostKib, number))
                return fail(error, "--local-buffer-kib wants a number of KiB from 0 to " +
                                       std::to_string(kLocalBufferMostKib) + ", not '" + value + "'");
            options.setLocalBuffer = true;
            options.localBufferKib = static_cast<uint32_t>(number);
        } else if (name == "--type-id") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, UINT16_MAX, number))
                return fail(error, "--type-id wants a number from 0 to 65535, not '" + value + "'");
            options.document.typeId = static_cast<uint16_t>(number);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

bool readInputList(const std::string &from, std::vector<std::string> &names, std::string &error) {
    std::vector<uint8_t> list;
    std::string why;
    if (from == kStandardStream) {
        if (!os::readStandardInput(list, kStandardInputMostBytes, why))
            return fail(error, "--inputs-from: cannot read standard input: " + why);
    } else {
        Input input;
        if (!input.openFile(from, why))
            return fail(error, "--inputs-from: cannot read " + from + ": " + why);
        list.resize(static_cast<size_t>(input.bytes()));
        bool failed = false;
        if (input.read(list.data(), static_cast<uint32_t>(list.size()), failed) != list.size() || failed)
            return fail(error, "--inputs-from: cannot read " + from);
    }
    appendLines(list, names);
    return true;
}

// The rules between options and inputs, once every input is known.
bool checkOptions(const Options &options, std::string &error) {
    if (options.inputs.empty())
        return fail(error, "no input files");
    size_t fromStandardInput = 0;
    for (const std::string &input : options.inputs)
        fromStandardInput += input == kStandardStream ? 1 : 0;
    if (fromStandardInput > 1)
        return fail(error, "standard input (-) can be read only once");
    if (!options.output.empty() && options.inputs.size() > 1)
        return fail(error, "-o names one output, but " + std::to_string(options.inputs.size()) +
                               " inputs were given");
    if (!options.output.empty() && !options.outputFolder.empty())
        return fail(error, "-o and -d both name where the picture goes; give one");
    if (options.list && options.info)
        return fail(error, "--list and --info both say what a file holds; give one");
    if (options.info) {
        const char *other = !options.output.empty()         ? "-o"
                            : !options.outputFolder.empty() ? "-d"
                            : options.trace                 ? "--trace"
                            : options.document.checkResume  ? "--check-resume"
                                                            : nullptr;
        if (other)
            return fail(error, std::string("--info writes no picture and takes no ") + other);
    }
    if (fromStandardInput == 1 && options.inputsFrom == kStandardStream)
        return fail(error, "standard input cannot hold both the list of inputs and a picture");
    // Whether standard input without -o is a picture, which needs one, or a
    // container, which does not, is known once its first bytes are read.
    if (options.output == kStandardStream && options.trace)
        return fail(error, "--trace and -o - would both write to standard output");
    if (options.output == kStandardStream && os::stdoutIsTerminal())
        return fail(error, "-o - would write the picture to a terminal; redirect standard output to a file "
                           "or a pipe, or give -o FILE");
    if (!options.outputFolder.empty() && !os::isFolder(options.outputFolder))
        return fail(error, "-d " + options.outputFolder + ": no such folder");
    return true;
}

// NAME.mac -> NAME.png beside the input, or FOLDER/NAME.png with -d; a name
// without an extension gets one.
OutputPlace placeFor(const std::string &input, const Options &options) {
    OutputPlace place;
    if (!options.output.empty()) {
        place.named = options.output;
        return place;
    }
    size_t nameStart = 0;
    for (size_t i = 0; i < input.size(); i++)
        if (isSeparator(input[i]))
            nameStart = i + 1;
    size_t dot = input.rfind('.');
    size_t stemEnd = dot != std::string::npos && dot > nameStart ? dot : input.size();
    place.top = options.outputFolder.empty() ? input.substr(0, nameStart) : options.outputFolder;
    place.relative =
        input.substr(nameStart, stemEnd - nameStart) + (options.format == Format::Png ? ".png" : ".pbm");
    return place;
}

std::string outputFor(const std::string &input, const Options &options) {
    return placeFor(input, options).shown();
}
