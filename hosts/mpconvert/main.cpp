// SPDX-License-Identifier: MIT
// mpconvert: the sample host. Converts MacPaint files to PNG or PBM through
// the reader module, loaded at run time and driven as a host drives it.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "containers.h"
#include "document.h"
#include "examine.h"
#include "host_libraries.h"
#include "image_encoders.h"
#include "macpaint_finder.h"
#include "module.h"
#include "options.h"
#include "os.h"
#include "plan.h"
#include "report.h"

namespace {

enum ExitStatus {
    kExitConverted = 0,     // every input converted
    kExitInputFailed = 1,   // at least one input could not be converted or written, or standard output
    kExitUsage = 2,         // the command line was wrong
    kExitModule = 3,        // the module would not load or lacks what a host needs
    kExitResumeDiffers = 4, // --check-resume found a difference
    kExitDamaged = 5,       // every input written, but some damaged or doubtful (the messages name what)
};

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
            // Moved out, not assigned empty: an assigned string keeps its
            // memory, and a long run's printed lines would pile up.
            FileLines printed = std::move(lines_[next_]);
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
    bool done = false;    // converted and written, or with --info reported
    bool damaged = false; // written, but damaged or doubtful
    bool resumeDiffers = false;
    uint32_t lines = 0;
};

FileResult convertOne(const Module &module, const Options &options, const std::string &input,
                      const Streams &streams, FileLines &lines, std::mutex &stdoutLock) {
    FileResult result;
    Trace trace(options.trace, &stdoutLock, options.inputs.size() > 1 ? "[" + input + "] " : "");
    std::string output = outputFor(input, options);
    bool toStandardOutput =
        output == kStandardStream || (!options.output.empty() && os::isStandardOutput(output));
    // Identified first: a PNG given as its own output is refused as a PNG.
    Examined e = examine(module, options, input, streams, trace);
    const DocumentOutcome &outcome = e.outcome;
    result.lines = outcome.linesDelivered;
    result.resumeDiffers = outcome.resumeDiffers;
    // Notes say what was done, warnings what may be wrong: only errors are
    // said always.
    bool verbose = options.verbosity == Verbosity::Verbose;
    if (verbose && !e.note.empty())
        lines.message(input + ": " + e.note);
    if (verbose && e.streamMore)
        lines.message(input + ": examined the first " + std::to_string(kStreamMostBytes) +
                      " bytes of the stream; the rest was not read");
    std::string warned = input + ": warning: ";
    if (options.verbosity != Verbosity::Quiet)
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
    } else if (!writePicture(placeFor(input, options), bytes.data(), bytes.size(), error)) {
        lines.message(input + ": " + error);
        return result;
    }
    result.done = true;
    result.damaged = e.damaged;
    if (verbose)
        lines.message(input + " -> " + (toStandardOutput ? "standard output" : output));
    return result;
}

FileResult reportOne(const Module &module, const Options &options, const std::string &input,
                     const Streams &streams, FileLines &lines, std::mutex &stdoutLock) {
    FileResult result;
    Trace trace(false, &stdoutLock, "");
    Examined e = examine(module, options, input, streams, trace);
    if (!e.examination)
        lines.message(input + ": " + e.error);
    result.done = e.examination && (e.refused || !e.found || e.outcome.converted);
    lines.toStdout = infoBlock(input, options, e);
    return result;
}

// One input's work, where running out of memory fails that input alone.
FileResult doOne(const Module &module, const Options &options, const std::string &input,
                 const Streams &streams, FileLines &lines, std::mutex &stdoutLock) {
    try {
        return options.info ? reportOne(module, options, input, streams, lines, stdoutLock)
                            : convertOne(module, options, input, streams, lines, stdoutLock);
    } catch (const std::bad_alloc &) {
        lines.message(input + ": out of memory");
        return FileResult{};
    }
}

// The same file named twice for the same output (by two globs, or as a.mac
// and ./a.mac) is converted once, the first time it is named. Two links to
// one file under two names are two inputs: each has its own output.
void dropRepeats(Options &options) {
    std::map<std::string, size_t> seen; // a file's key: how many times it was named
    std::vector<std::string> kept;
    std::vector<std::string> keptKeys;
    for (const std::string &input : options.inputs) {
        std::string file = input == kStandardStream ? input : os::fileKey(input);
        OutputPlace place = placeFor(input, options);
        std::string folder = place.named.empty() ? os::fileKey(place.top.empty() ? "." : place.top) : "";
        std::string key = (file.empty() ? "name:" + input : file) + "\n" +
                          (place.named.empty() ? (folder.empty() ? place.top : folder) + "\n" + place.relative
                                               : place.named);
        if (seen[key]++ == 0) {
            kept.push_back(input);
            keptKeys.push_back(key);
        }
    }
    if (options.verbosity != Verbosity::Quiet)
        for (size_t i = 0; i < kept.size(); i++)
            if (seen[keptKeys[i]] > 1)
                (void)fprintf(stderr, "mpconvert: %s: named %zu times; converted once\n",
                              escapedName(kept[i]).c_str(), seen[keptKeys[i]]);
    options.inputs = kept;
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

// Whether a stream's first bytes show a container, which is then spooled.
// They are examined as though they were all: a container's first MiB is
// still a container, cut short, where the examination of arriving bytes
// waits for the rest.
bool holdsContainer(const std::vector<uint8_t> &bytes, bool) {
    std::unique_ptr<MpfExamination, ExaminationEnd> examination(mpfExamine(bytes.data(), bytes.size(), 0));
    return examination && mpfAnswerOf(examination.get())->answer == MPF_ANSWER_CONTAINER;
}

// The streams' temporary files, removed however the run ends.
struct SpoolsRemoved {
    Streams &streams;
    ~SpoolsRemoved() {
        for (const auto &stream : streams)
            if (!stream.second.spooled.empty())
                os::removeSpool(stream.second.spooled);
    }
};

int run(int argc, char **argv) {
    os::guardTemporaries();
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
    dropRepeats(options);
    if (!checkOptions(options, error))
        return usageError();
    choosePngEffort(options.smallest ? PngEffort::smallest : PngEffort::standard);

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

    // The module reads through a file object that can be positioned, so a
    // stream's first bytes are kept; a container, which needs all its bytes
    // at hand, is spooled whole to a temporary file.
    Streams streams;
    SpoolsRemoved spoolsRemoved{streams};
    os::StreamSpool spool;
    spool.wanted = holdsContainer;
    spool.mostBytes = kStreamSpoolMostBytes;
    int streamStatus = kExitConverted;
    size_t streamsFailed = 0;
    std::vector<std::string> readable;
    for (const std::string &input : options.inputs) {
        if (input != kStandardStream && !os::isStream(input)) {
            readable.push_back(input);
            continue;
        }
        StreamBytes &stream = streams[input];
        spool.path.clear();
        bool read = os::readStream(input, kStreamMostBytes, stream.bytes, stream.more, error, &spool);
        stream.spooled = spool.path;
        if (!read) {
            (void)fprintf(stderr, "mpconvert: %s: cannot read %s: %s\n", escapedName(input).c_str(),
                          input == kStandardStream ? "standard input" : "the pipe", error.c_str());
            streamStatus = kExitInputFailed;
            streamsFailed++;
            continue;
        }
        if (input == kStandardStream && stream.spooled.empty() && !options.info && !options.list &&
            options.output.empty()) {
            error = "a picture from standard input needs -o FILE, or -o - for standard output";
            return usageError();
        }
        readable.push_back(input);
    }
    options.inputs = readable;
    if (options.inputs.empty())
        return streamStatus;

    // A container (a disk image, a volume, BinHex...) gives all its pictures
    // into one folder, one container at a time; the other inputs go on as
    // files.
    int containerStatus = streamStatus, resumeStatus = kExitConverted;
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
        settings.verbose = options.verbosity == Verbosity::Verbose;
        settings.quiet = options.verbosity == Verbosity::Quiet;
        std::vector<std::string> files;
        std::vector<ContainerPlan> plans;
        std::vector<std::string> names;  // each plan's input as named, for a spooled stream
        std::vector<HeldContainer> held; // each plan's container as planning opened it, or null
        uint64_t heldSoFar = 0;
        size_t heldCount = 0, released = 0;
        // Every output settled before any is written: containers told from
        // files, and no two pictures of the run into one file.
        for (size_t n = 0; n < options.inputs.size(); n++) {
            const std::string &input = options.inputs[n];
            ContainerPlan plan;
            plan.input = input;
            settings.planning = &plan;
            HeldContainer opened;
            settings.held = &opened;
            settings.keepBytes = kHeldMostBytes - heldSoFar;
            // A stream is a container only when spooled: that needs all its bytes at hand.
            ContainerResult result = ContainerResult::NotAContainer;
            auto stream = streams.find(input);
            const std::string path = stream == streams.end() ? input : stream->second.spooled;
            settings.name = stream == streams.end() ? "" : input;
            try {
                if (!path.empty())
                    result = runContainer(module, path, settings);
            } catch (const std::bad_alloc &) {
                (void)fprintf(stderr, "mpconvert: %s: out of memory\n", escapedName(input).c_str());
                containerStatus = kExitInputFailed;
                continue;
            }
            if (result == ContainerResult::NotAContainer) {
                files.push_back(input);
                continue;
            }
            /* Kept within the bounds; the last input's too, whatever it
             * holds, when nothing is opened again while it is held. */
            const uint64_t cost = opened ? heldBytes(*opened) : 0;
            const bool last = n + 1 == options.inputs.size() && released == 0;
            if (opened && (last || (heldCount < kHeldMostContainers && cost <= kHeldMostBytes - heldSoFar))) {
                heldSoFar += cost < kHeldMostBytes - heldSoFar ? cost : kHeldMostBytes - heldSoFar;
                heldCount++;
            } else if (opened) {
                opened.reset();
                released++;
            }
            plans.push_back(std::move(plan));
            names.push_back(settings.name);
            held.push_back(std::move(opened));
        }
        settings.planning = nullptr;
        settings.keepBytes = 0;
        if (!options.list) {
            std::vector<FilePlan> filePlans;
            filePlans.reserve(files.size());
            for (const std::string &input : files)
                filePlans.push_back({input, placeFor(input, options)});
            if (!arrangeOutputs(filePlans, plans, error)) {
                (void)fprintf(stderr, "mpconvert: %s\n", error.c_str());
                return kExitUsage;
            }
        }
        for (size_t p = 0; p < plans.size(); p++) {
            const ContainerPlan &plan = plans[p];
            settings.plan = &plan;
            settings.name = names[p];
            settings.held = &held[p];
            ContainerResult result = ContainerResult::Failed;
            try {
                result = runContainer(module, plan.input, settings);
            } catch (const std::bad_alloc &) {
                (void)fprintf(stderr, "mpconvert: %s: out of memory\n",
                              escapedName(names[p].empty() ? plan.input : names[p]).c_str());
            }
            held[p].reset();
            if (result == ContainerResult::ResumeDiffers)
                resumeStatus = kExitResumeDiffers;
            else if (result == ContainerResult::Failed || result == ContainerResult::NotAContainer)
                containerStatus = kExitInputFailed; // no longer a container: it changed during the run
            else if (result == ContainerResult::Damaged && containerStatus == kExitConverted)
                containerStatus = kExitDamaged;
        }
        if (options.list && !files.empty()) {
            for (const std::string &input : files)
                (void)fprintf(stderr, "mpconvert: %s: no container: nothing to list\n", input.c_str());
            return kExitInputFailed;
        }
        if (files.empty())
            return resumeStatus != kExitConverted ? resumeStatus : containerStatus;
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
            results[i] = doOne(module, options, input, streams, lines, stdoutLock);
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

    size_t done = 0, damagedCount = 0;
    uint64_t lines = 0;
    bool resumeDiffers = false, damaged = false;
    for (const FileResult &result : results) {
        done += result.done ? 1 : 0;
        damagedCount += result.done && result.damaged ? 1 : 0;
        damaged = damaged || result.damaged;
        lines += result.lines;
        resumeDiffers = resumeDiffers || result.resumeDiffers;
    }
    if (!options.info && options.verbosity == Verbosity::Verbose) {
        // Every file given counts, a stream that could not be read too.
        size_t given = results.size() + streamsFailed;
        std::string files =
            done == given ? std::to_string(done) : std::to_string(done) + " of " + std::to_string(given);
        std::string ofThem =
            damagedCount ? " (" + std::to_string(damagedCount) + " damaged or doubtful)" : "";
        (void)fprintf(stderr, "mpconvert: %s file%s converted%s, %" PRIu64 " lines, %.2f s\n", files.c_str(),
                      given == 1 ? "" : "s", ofThem.c_str(), lines, seconds);
    }
    if (resumeDiffers || resumeStatus != kExitConverted)
        return kExitResumeDiffers;
    if (done != results.size())
        return kExitInputFailed;
    return damaged && containerStatus == kExitConverted ? kExitDamaged : containerStatus;
}

} // namespace

int main(int argc, char **argv) {
    try {
        return checkStandardOutput(run(argc, argv));
    } catch (const std::bad_alloc &) {
        // Each input's work catches its own; this is what lies between them.
        (void)fputs("mpconvert: out of memory\n", stderr);
        return checkStandardOutput(kExitInputFailed);
    }
}
