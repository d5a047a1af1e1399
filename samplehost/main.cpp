// mpconvert: the sample host. Converts MacPaint files to PNG or PBM through
// the reader module, loaded at run time and driven as a host drives it.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "document.h"
#include "host_libraries.h"
#include "image_encoders.h"
#include "module.h"
#include "os.h"

namespace {

enum ExitStatus {
    kExitConverted = 0,     // every input converted
    kExitInputFailed = 1,   // at least one input could not be converted or written
    kExitUsage = 2,         // the command line was wrong
    kExitModule = 3,        // the module would not load or lacks what a host needs
    kExitResumeDiffers = 4, // --check-resume found a difference
};

const char kUsage[] = "Usage: mpconvert [OPTION]... FILE...\n"
                      "Convert MacPaint files to PNG or PBM through the MacPaint reader module,\n"
                      "which is loaded at run time and driven exactly as a host drives it.\n"
                      "\n"
                      "  -o FILE               write the picture to FILE (one input only); without it\n"
                      "                        the picture goes beside the input, as NAME.png or NAME.pbm\n"
                      "  -f, --format FORMAT   png (the default) or pbm\n"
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
                      "\n"
                      "Exit status: 0 all files converted, 1 a file failed, 2 wrong usage, 3 the module\n"
                      "would not load, 4 the resume check found a difference.\n";

enum class Format { Png, Pbm };

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    Format format = Format::Png;
    unsigned jobs = 1;
    std::string modulePath;
    bool setLocalBuffer = false;
    uint32_t localBufferKib = 0;
    DocumentSettings document;
    bool trace = false;
    bool help = false;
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
        } else if (name == "--trace" && !glued) {
            options.trace = true;
        } else if (name == "--check-resume" && !glued) {
            options.document.checkResume = true;
        } else if (name == "-o") {
            if (!takeValue())
                return false;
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
            if (!parseNumber(value, UINT32_MAX, number))
                return fail(error, "--local-buffer-kib wants a number of KiB, not '" + value + "'");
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
    if (options.help)
        return true;
    if (options.inputs.empty())
        return fail(error, "no input files");
    if (!options.output.empty() && options.inputs.size() > 1)
        return fail(error, "-o names one output, but " + std::to_string(options.inputs.size()) +
                               " inputs were given");
    return true;
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// NAME.mac -> NAME.png; a name without an extension gets one.
std::string besideInput(const std::string &input, Format format) {
    size_t nameStart = 0;
    for (size_t i = 0; i < input.size(); i++)
        if (isSeparator(input[i]))
            nameStart = i + 1;
    size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && dot > nameStart ? input.substr(0, dot) : input;
    return stem + (format == Format::Png ? ".png" : ".pbm");
}

// Messages on standard error, and the progress bar there when it is a terminal.
class Console {
  public:
    Console(size_t total, bool bar) : total_(total), bar_(bar) {}

    void message(const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
        fprintf(stderr, "mpconvert: %s\n", text.c_str());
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
        fprintf(stderr, "\r[%s%s] %zu/%zu files", std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), done_, total_);
        fflush(stderr);
    }

    void clearBar() {
        if (bar_)
            fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
    }

    std::mutex mutex_;
    size_t total_;
    size_t done_ = 0;
    bool bar_;
};

struct FileResult {
    bool converted = false;
    bool resumeDiffers = false;
    uint32_t lines = 0;
};

FileResult convertOne(const Module &module, const Options &options, const std::string &input,
                      Console &console, std::mutex &stdoutLock) {
    FileResult result;
    Trace trace(options.trace, &stdoutLock, options.inputs.size() > 1 ? "[" + input + "] " : "");
    std::string output = options.output.empty() ? besideInput(input, options.format) : options.output;
    if (os::sameFile(input, output)) {
        console.message(input + ": the output " + output + " would replace the input");
        return result;
    }
    DocumentOutcome outcome = convertDocument(module, input, options.document, trace);
    result.lines = outcome.linesDelivered;
    result.resumeDiffers = outcome.resumeDiffers;
    for (const std::string &warning : outcome.warnings)
        console.message(input + ": warning: " + warning);
    if (!outcome.resumeReport.empty() && !outcome.resumeDiffers) {
        std::lock_guard<std::mutex> lock(stdoutLock);
        printf("%s: %s\n", input.c_str(), outcome.resumeReport.c_str());
        fflush(stdout);
    }
    if (!outcome.converted) {
        console.message(input + ": " + outcome.error);
        return result;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (options.format == Format::Pbm)
        bytes = encodePbm(outcome.raster);
    else if (!encodePng(outcome.raster, bytes, error)) {
        console.message(input + ": " + error);
        return result;
    }
    if (!os::writeFileReplacing(output, bytes.data(), bytes.size(), error)) {
        console.message(input + ": cannot write " + output + ": " + error);
        return result;
    }
    result.converted = true;
    return result;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args = os::utf8Arguments(argc, argv);
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        fprintf(stderr, "mpconvert: %s\nTry 'mpconvert --help' for more information.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        fputs(kUsage, stdout);
        return kExitConverted;
    }
    if (options.output.empty()) {
        std::set<std::string> outputs;
        for (const std::string &input : options.inputs) {
            if (!outputs.insert(besideInput(input, options.format)).second) {
                fprintf(stderr, "mpconvert: two inputs would both be written to %s\n",
                        besideInput(input, options.format).c_str());
                return kExitUsage;
            }
        }
    }

    std::mutex stdoutLock;
    Module module;
    std::string modulePath = options.modulePath.empty() ? defaultModulePath() : options.modulePath;
    Trace loadTrace(options.trace, &stdoutLock, "");
    if (!loadModule(modulePath, module, loadTrace, error)) {
        fprintf(stderr, "mpconvert: %s\n", error.c_str());
        return kExitModule;
    }
    if (options.setLocalBuffer) {
        if (!module.setOption) {
            fprintf(stderr, "mpconvert: --local-buffer-kib: the module's optlib is not the stand-in, whose "
                            "answers this host can set\n");
            return kExitModule;
        }
        module.setOption(OPTION_LOCALBUFKB, &options.localBufferKib, sizeof options.localBufferKib);
    }

    auto started = std::chrono::steady_clock::now();
    Console console(options.inputs.size(), os::stderrIsTerminal());
    std::vector<FileResult> results(options.inputs.size());
    std::atomic<size_t> nextInput{0};
    auto work = [&]() {
        for (size_t i; (i = nextInput.fetch_add(1)) < options.inputs.size();) {
            results[i] = convertOne(module, options, options.inputs[i], console, stdoutLock);
            console.fileDone();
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

    size_t converted = 0;
    uint64_t lines = 0;
    bool resumeDiffers = false;
    for (const FileResult &result : results) {
        converted += result.converted ? 1 : 0;
        lines += result.lines;
        resumeDiffers = resumeDiffers || result.resumeDiffers;
    }
    std::string files = converted == results.size()
                            ? std::to_string(converted)
                            : std::to_string(converted) + " of " + std::to_string(results.size());
    fprintf(stderr, "mpconvert: %s file%s converted, %" PRIu64 " lines, %.2f s\n", files.c_str(),
            results.size() == 1 ? "" : "s", lines, seconds);
    if (resumeDiffers)
        return kExitResumeDiffers;
    return converted == results.size() ? kExitConverted : kExitInputFailed;
}
