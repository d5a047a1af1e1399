// SPDX-License-Identifier: MIT
// mpconvert: the sample host. Converts MacPaint files to PNG or PBM through
// the reader module, loaded at run time and driven as a host drives it.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "containers.h"
#include "document.h"
#include "host_libraries.h"
#include "image_encoders.h"
#include "macpaint_finder.h"
#include "module.h"
#include "os.h"

namespace {

enum ExitStatus {
    kExitConverted = 0,     // every input converted
    kExitInputFailed = 1,   // at least one input could not be converted or written, or standard output
    kExitUsage = 2,         // the command line was wrong
    kExitModule = 3,        // the module would not load or lacks what a host needs
    kExitResumeDiffers = 4, // --check-resume found a difference
};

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
                      "                        or NAME.pbm after the input's base name\n"
                      "  -f, --format FORMAT   png (the default) or pbm\n"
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
                      "      --trace           list on standard output every call made to the module\n"
                      "                        and every output routine call received, one per line\n"
                      "      --check-resume    decode each file a second time, pausing after every line,\n"
                      "                        recording the position and restoring it into a fresh proc\n"
                      "                        block; report whether both decodes are identical\n"
                      "  -h, --help            show this help and exit\n"
                      "      --version         show the version and exit\n"
                      "\n"
                      "Exit status: 0 all files converted (or reported), 1 a file failed or was\n"
                      "refused or standard output failed, 2 wrong usage, 3 the module would not load,\n"
                      "4 the resume check found a difference.\n"
                      "The manual page mpconvert(1) tells more.\n";

enum class Format { Png, Pbm };

// The name that stands for standard input and standard output.
const char kStandardStream[] = "-";
// The module takes the option's KiB times 1024 as a 32-bit number of bytes: a
// larger count would wrap round to a buffer of another size.
constexpr uint64_t kLocalBufferMostKib = (uint64_t{1} << 32) / 1024 - 1;
// Standard input is buffered whole, and a MacPaint file is far smaller.
constexpr size_t kStandardInputMostBytes = size_t{256} << 20;
// An input is read whole for the finder, up to this much. A MacPaint picture
// with its wrapper is far smaller, and the finder weighs a file's first
// 256 KiB and whether it is far larger than a picture; a larger file is
// examined from this much of it, as though that were all, which changes
// neither what the finder decides nor what the module reads.
constexpr uint64_t kInputMostBytes = uint64_t{16} << 20;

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
    unsigned jobs = 1;
    std::string modulePath;
    bool setLocalBuffer = false;
    uint32_t localBufferKib = 0;
    DocumentSettings document;
    bool trace = false;
    bool help = false;
    bool version = false;
};

bool fail(std::string &error, const std::string &text) {
    error = text;
    return false;
}

bool parseNumber(const std::string &text, uint64_t highest, uint64_t &value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= highest;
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
    if (fromStandardInput == 1 && !options.info && options.output.empty())
        return fail(error, "a picture from standard input needs -o FILE, or -o - for standard output");
    if (options.output == kStandardStream && options.trace)
        return fail(error, "--trace and -o - would both write to standard output");
    if (options.output == kStandardStream && os::stdoutIsTerminal())
        return fail(error, "-o - would write the picture to a terminal; redirect standard output to a file "
                           "or a pipe, or give -o FILE");
    if (!options.outputFolder.empty() && !os::isFolder(options.outputFolder))
        return fail(error, "-d " + options.outputFolder + ": no such folder");
    return true;
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// NAME.mac -> NAME.png beside the input, or FOLDER/NAME.png with -d; a name
// without an extension gets one.
std::string outputFor(const std::string &input, const Options &options) {
    if (!options.output.empty())
        return options.output;
    size_t nameStart = 0;
    for (size_t i = 0; i < input.size(); i++)
        if (isSeparator(input[i]))
            nameStart = i + 1;
    size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && dot > nameStart ? input.substr(0, dot) : input;
    if (!options.outputFolder.empty()) {
        std::string folder = options.outputFolder;
        if (!isSeparator(folder.back()))
            folder += os::kPathSeparator;
        stem = folder + stem.substr(nameStart);
    }
    return stem + (options.format == Format::Png ? ".png" : ".pbm");
}

// Two outputs that name one file: on Windows, letters in either case do.
std::string outputKey(std::string path) {
#if defined(_WIN32)
    for (char &c : path)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
#endif
    return path;
}

// False, with a message, when two inputs would be written to one file.
bool checkOutputsDiffer(const Options &options, std::string &error) {
    if (!options.output.empty() || options.info)
        return true;
    std::map<std::string, const std::string *> outputs;
    for (const std::string &input : options.inputs) {
        std::string output = outputFor(input, options);
        auto placed = outputs.emplace(outputKey(output), &input);
        if (!placed.second) {
            std::string message = "two inputs would both be written to ";
            message.append(output).append(": ").append(*placed.first->second).append(" and ").append(input);
            return fail(error, message);
        }
    }
    return true;
}

// Standard error, with the progress bar there when it is a terminal.
// Standard error is written as best it can be: a message that does not get
// there has nowhere else to go.
class Console {
  public:
    Console(size_t total, bool bar) : total_(total), bar_(bar) {}

    // Whole lines, each already ending in a line end.
    void write(const std::string &lines) {
        if (lines.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
        (void)fputs(lines.c_str(), stderr);
        drawBar();
    }

    void fileDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_++;
        drawBar();
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
        bar_ = false;
    }

  private:
    static constexpr int kBarWidth = 40;

    void drawBar() {
        if (!bar_)
            return;
        int filled = total_ ? static_cast<int>(done_ * kBarWidth / total_) : kBarWidth;
        (void)fprintf(stderr, "\r[%s%s] %zu/%zu files", std::string(static_cast<size_t>(filled), '#').c_str(),
                      std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), done_, total_);
        (void)fflush(stderr);
    }

    void clearBar() {
        if (bar_)
            (void)fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
    }

    std::mutex mutex_;
    size_t total_;
    size_t done_ = 0;
    bool bar_;
};

// What one input has to say, kept until it is printed whole.
struct FileLines {
    std::string toStderr;
    std::string toStdout;

    void message(const std::string &text) { toStderr += "mpconvert: " + text + "\n"; }
};

// Prints each input's lines in the order of the inputs, as soon as it and all
// before it are done, so that files converted at the same time never mix.
class InOrderPrinter {
  public:
    InOrderPrinter(size_t count, Console &console, std::mutex &stdoutLock)
        : lines_(count), ready_(count), console_(console), stdoutLock_(stdoutLock) {}

    void done(size_t index, FileLines lines) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_[index] = std::move(lines);
        ready_[index] = true;
        for (; next_ < lines_.size() && ready_[next_]; next_++) {
            console_.write(lines_[next_].toStderr);
            if (!lines_[next_].toStdout.empty()) {
                std::lock_guard<std::mutex> out(stdoutLock_);
                // Whether standard output took it all is checked at exit.
                (void)fputs(lines_[next_].toStdout.c_str(), stdout);
                (void)fflush(stdout);
            }
            lines_[next_] = FileLines{};
        }
    }

  private:
    std::mutex mutex_;
    std::vector<FileLines> lines_;
    std::vector<bool> ready_;
    size_t next_ = 0;
    Console &console_;
    std::mutex &stdoutLock_;
};

struct FileResult {
    bool done = false; // converted and written, or with --info reported
    bool resumeDiffers = false;
    uint32_t lines = 0;
};

struct FoundRelease {
    void operator()(MpfFound *found) const { mpfRelease(found); }
};

// What the host learnt of one input: what the finder made of its bytes, and
// what the module made of what it was handed, unless the file was refused.
struct Examined {
    bool refused = false;
    bool decoded = false;
    std::string error; // why the file was not decoded, or why its decode failed
    std::unique_ptr<MpfFound, FoundRelease> found;
    std::string note;       // what was found and done, or ""
    uint64_t fileBytes = 0; // the finder examined the first kInputMostBytes of them at most
    DocumentOutcome outcome;
    std::vector<std::string> warnings;
};

// The input's bytes, all of them or its first kInputMostBytes, and its size.
bool readInputBytes(const std::string &name, const std::vector<uint8_t> &standardInput,
                    std::vector<uint8_t> &bytes, uint64_t &fileBytes, std::string &error) {
    if (name == kStandardStream) {
        fileBytes = standardInput.size();
        bytes.assign(standardInput.begin(),
                     standardInput.begin() +
                         static_cast<ptrdiff_t>(std::min<uint64_t>(standardInput.size(), kInputMostBytes)));
        return true;
    }
    Input input;
    if (!input.openFile(name, error))
        return false;
    fileBytes = input.bytes();
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(input.bytes(), kInputMostBytes)));
    bool failed = false;
    if (input.read(bytes.data(), static_cast<uint32_t>(bytes.size()), failed) != bytes.size() || failed)
        return fail(error, "the input could not be read");
    return true;
}

// Why the finder refused a file, as one phrase.
std::string refusalOf(const MpfFound *found) {
    const MpfRecord &record = *mpfRecordOf(found);
    std::string other = record.otherFormat;
    if (!other.empty())
        return other.find("MacPaint") == std::string::npos ? other + ", not a MacPaint picture" : other;
    if (mpfWarningCount(found) > 0)
        return mpfWarning(found, 0);
    return "no MacPaint picture found";
}

Examined examine(const Module &module, const Options &options, const std::string &name,
                 const std::vector<uint8_t> &standardInput, Trace &trace) {
    Examined e;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readInputBytes(name, standardInput, bytes, e.fileBytes, why)) {
        e.error = "cannot read: " + why;
        return e;
    }
    // Not MPF_FIND_PARTIAL: no more follows, and a cut file is to be called cut.
    e.found.reset(mpfFind(bytes.data(), bytes.size(), 0));
    std::vector<uint8_t>().swap(bytes); // the finder keeps what it presents
    if (!e.found) {
        e.error = "out of memory";
        return e;
    }
    const MpfFound *found = e.found.get();
    const MpfRecord &record = *mpfRecordOf(found);
    bool refused = record.verdict == MPF_VERDICT_REFUSE;
    if (refused && !options.force) {
        e.refused = true;
        e.error = refusalOf(found) + "; not converted (--force converts it anyway)";
        return e;
    }
    // The refusal's reason is said once, as what --force overrode.
    uint32_t firstWarning = refused && record.otherFormat[0] == '\0' && mpfWarningCount(found) > 0 ? 1 : 0;
    if (refused)
        e.warnings.push_back(refusalOf(found) + ": converted all the same (--force)");
    uint64_t count = 0, storedCount = 0;
    const uint8_t *presented = mpfPresentedBytes(found, MPF_PRESENT_AS_FOUND, &count);
    const uint8_t *stored = mpfPresentedBytes(found, MPF_PRESENT_AS_STORED, &storedCount);
    bool asFoundIsStored = count == storedCount && (count == 0 || memcmp(presented, stored, count) == 0);
    if (!options.asStored || asFoundIsStored) {
        e.note = mpfNote(found);
        for (uint32_t i = firstWarning; i < mpfWarningCount(found); i++)
            e.warnings.emplace_back(mpfWarning(found, i));
    } else {
        // The finder's note and warnings are about the picture as found,
        // which is not what the module is handed.
        e.warnings.push_back("handed over as stored (--as-stored), so the picture is likely wrong; without "
                             "--as-stored the finder hands over the picture as found: " +
                             std::string(mpfNote(found)));
    }
    if (options.asStored) {
        presented = stored;
        count = storedCount;
    }
    Input input;
    input.openBuffer(name, presented, count);
    e.outcome = convertDocument(module, input, options.document, trace);
    e.decoded = true;
    if (!e.outcome.converted)
        e.error = e.outcome.error;
    return e;
}

FileResult convertOne(const Module &module, const Options &options, const std::string &input,
                      const std::vector<uint8_t> &standardInput, FileLines &lines, std::mutex &stdoutLock) {
    FileResult result;
    Trace trace(options.trace, &stdoutLock, options.inputs.size() > 1 ? "[" + input + "] " : "");
    std::string output = outputFor(input, options);
    bool toStandardOutput = output == kStandardStream;
    // Identified first: a PNG given as its own output is refused as a PNG.
    Examined e = examine(module, options, input, standardInput, trace);
    const DocumentOutcome &outcome = e.outcome;
    result.lines = outcome.linesDelivered;
    result.resumeDiffers = outcome.resumeDiffers;
    if (!e.note.empty())
        lines.message(input + ": " + e.note);
    std::string warned = input + ": warning: ";
    for (const std::string &warning : e.warnings)
        lines.message(warned + warning);
    if (!outcome.resumeReport.empty() && !outcome.resumeDiffers) {
        // Standard output may be carrying the picture.
        std::string report = input + ": " + outcome.resumeReport + "\n";
        (toStandardOutput ? lines.toStderr : lines.toStdout) += report;
    }
    if (!outcome.converted) {
        lines.message(input + ": " + e.error);
        return result;
    }
    if (input != kStandardStream && !toStandardOutput && os::sameFile(input, output)) {
        lines.message(input + ": the output " + output + " would replace the input");
        return result;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (options.format == Format::Pbm)
        bytes = encodePbm(outcome.raster);
    else if (!encodePng(outcome.raster, bytes, error)) {
        lines.message(input + ": " + error);
        return result;
    }
    if (toStandardOutput) {
        std::lock_guard<std::mutex> lock(stdoutLock);
        if (!os::writeStandardOutput(bytes.data(), bytes.size(), error)) {
            lines.message(input + ": cannot write standard output: " + error);
            return result;
        }
    } else if (!os::writeOutput(output, bytes.data(), bytes.size(), error)) {
        lines.message(input + ": cannot write " + output + ": " + error);
        return result;
    }
    result.done = true;
    return result;
}

// A file name on one line, reversibly: a backslash as \\, a control
// character as \xNN, every other byte (UTF-8 included) as it is.
std::string escapedName(const std::string &text) {
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (unsigned char c : text) {
        if (c == '\\')
            line += "\\\\";
        else if (c < 0x20 || c == 0x7f)
            line += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        else
            line += static_cast<char>(c);
    }
    return line;
}

// The --info block of one input: its name, the finder's record, what the
// module made of it, and an empty line.
std::string infoBlock(const std::string &input, const Options &options, const Examined &e) {
    std::string block = "file: " + escapedName(input) + "\n";
    if (!e.found) {
        block += "verdict: fail\nerror: " + e.error + "\n";
        return block + "\n";
    }
    block += mpfReport(e.found.get());
    if (e.fileBytes > kInputMostBytes)
        block += "examined-bytes: the first " + std::to_string(kInputMostBytes) + " of " +
                 std::to_string(e.fileBytes) + "\n";
    if (e.refused)
        return block + "\n";
    block += std::string("handed-over: ") + (options.asStored ? "as-stored" : "as-found") + "\n";
    if (e.outcome.converted) {
        uint64_t black = 0;
        for (uint8_t byte : e.outcome.raster)
            black += static_cast<uint64_t>(__builtin_popcount(byte));
        block += "black-pixels: " + std::to_string(black) + "\n";
    } else if (e.decoded) {
        block += "error: " + e.error + "\n";
    }
    return block + "\n";
}

FileResult reportOne(const Module &module, const Options &options, const std::string &input,
                     const std::vector<uint8_t> &standardInput, FileLines &lines, std::mutex &stdoutLock) {
    FileResult result;
    Trace trace(false, &stdoutLock, "");
    Examined e = examine(module, options, input, standardInput, trace);
    if (!e.found)
        lines.message(input + ": " + e.error);
    result.done = e.found && (e.refused || e.outcome.converted);
    lines.toStdout = infoBlock(input, options, e);
    return result;
}

// Reports, traces, the usage and the version go to standard output as they
// come; whether all of it got there is checked once, at exit, so that a full
// disk or a closed pipe fails the run.
int checkStandardOutput(int status) {
    if (fflush(stdout) == 0 && !ferror(stdout))
        return status;
    (void)fputs("mpconvert: cannot write standard output\n", stderr);
    return status == kExitConverted ? kExitInputFailed : status;
}

int run(int argc, char **argv) {
    std::vector<std::string> args = os::utf8Arguments(argc, argv);
    Options options;
    std::string error;
    auto usageError = [&error]() {
        (void)fprintf(stderr, "mpconvert: %s\nTry 'mpconvert --help' for more information.\n", error.c_str());
        return kExitUsage;
    };
    if (!parseOptions(args, options, error))
        return usageError();
    if (options.help) {
        (void)fputs(kUsage, stdout);
        return kExitConverted;
    }
    if (options.version) {
        (void)printf("mpconvert %s\n", MPCONVERT_VERSION);
        return kExitConverted;
    }
    if (!options.inputsFrom.empty() && !readInputList(options.inputsFrom, options.inputs, error))
        return usageError();
    if (!checkOptions(options, error))
        return usageError();
    if (!checkOutputsDiffer(options, error)) {
        (void)fprintf(stderr, "mpconvert: %s\n", error.c_str());
        return kExitUsage;
    }

    std::mutex stdoutLock;
    Module module;
    std::string modulePath = options.modulePath.empty() ? defaultModulePath() : options.modulePath;
    Trace loadTrace(options.trace, &stdoutLock, "");
    if (!loadModule(modulePath, module, loadTrace, error)) {
        (void)fprintf(stderr, "mpconvert: %s\n", error.c_str());
        return kExitModule;
    }
    if (options.setLocalBuffer) {
        if (!module.setOption) {
            (void)fprintf(stderr,
                          "mpconvert: --local-buffer-kib: the module's optlib is not the stand-in, whose "
                          "answers this host can set\n");
            return kExitModule;
        }
        module.setOption(OPTION_LOCALBUFKB, &options.localBufferKib, sizeof options.localBufferKib);
    }

    // The module reads through a file object that can be positioned, so
    // standard input is buffered first.
    std::vector<uint8_t> standardInput;
    for (const std::string &input : options.inputs) {
        if (input == kStandardStream &&
            !os::readStandardInput(standardInput, kStandardInputMostBytes, error)) {
            (void)fprintf(stderr, "mpconvert: -: cannot read standard input: %s\n", error.c_str());
            return kExitInputFailed;
        }
    }

    // A container (a disk image, a volume, BinHex...) gives all its pictures
    // into one folder, one container at a time; the other inputs go on as
    // files.
    int containerStatus = kExitConverted;
    if (!options.info) {
        ContainerSettings settings;
        settings.outputFolder = options.outputFolder;
        settings.output = options.output;
        settings.pbm = options.format == Format::Pbm;
        settings.list = options.list;
        settings.force = options.force;
        settings.asStored = options.asStored;
        settings.document = options.document;
        settings.trace = options.trace;
        settings.stdoutLock = &stdoutLock;
        std::set<std::string> written;
        settings.written = &written;
        std::vector<std::string> files;
        for (const std::string &input : options.inputs) {
            ContainerResult result = input == kStandardStream ? ContainerResult::NotAContainer
                                                              : runContainer(module, input, settings);
            if (result == ContainerResult::NotAContainer)
                files.push_back(input);
            else if (result == ContainerResult::Failed)
                containerStatus = kExitInputFailed;
        }
        if (options.list && !files.empty()) {
            for (const std::string &input : files)
                (void)fprintf(stderr, "mpconvert: %s: no container: nothing to list\n", input.c_str());
            return kExitInputFailed;
        }
        if (files.empty())
            return containerStatus;
        options.inputs = files;
    }

    auto started = std::chrono::steady_clock::now();
    Console console(options.inputs.size(), !options.info && os::stderrIsTerminal());
    InOrderPrinter printer(options.inputs.size(), console, stdoutLock);
    std::vector<FileResult> results(options.inputs.size());
    std::atomic<size_t> nextInput{0};
    auto work = [&]() {
        for (size_t i; (i = nextInput.fetch_add(1)) < options.inputs.size();) {
            FileLines lines;
            const std::string &input = options.inputs[i];
            results[i] = options.info ? reportOne(module, options, input, standardInput, lines, stdoutLock)
                                      : convertOne(module, options, input, standardInput, lines, stdoutLock);
            console.fileDone();
            printer.done(i, std::move(lines));
        }
    };
    size_t threadCount = std::min<size_t>(options.jobs, options.inputs.size());
    std::vector<std::thread> threads;
    for (size_t t = 1; t < threadCount; t++)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
    console.finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    size_t done = 0;
    uint64_t lines = 0;
    bool resumeDiffers = false;
    for (const FileResult &result : results) {
        done += result.done ? 1 : 0;
        lines += result.lines;
        resumeDiffers = resumeDiffers || result.resumeDiffers;
    }
    if (!options.info) {
        std::string files = done == results.size()
                                ? std::to_string(done)
                                : std::to_string(done) + " of " + std::to_string(results.size());
        (void)fprintf(stderr, "mpconvert: %s file%s converted, %" PRIu64 " lines, %.2f s\n", files.c_str(),
                      results.size() == 1 ? "" : "s", lines, seconds);
    }
    if (resumeDiffers)
        return kExitResumeDiffers;
    return done == results.size() ? containerStatus : kExitInputFailed;
}

} // namespace

int main(int argc, char **argv) {
    return checkStandardOutput(run(argc, argv));
}
