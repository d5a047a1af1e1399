// SPDX-License-Identifier: MIT
// The benchmark: the module against the physical limits and its peers, all on
// the same inputs in one run. Every row checks its output is the exact raster
// before it is timed, and again after.
//
//   macpaint_bench [--inputs DIR] [google benchmark flags]
//   macpaint_bench --check-only           every row once per input, no timing
//   macpaint_bench --count ROW INPUT N    N documents, for counting under callgrind
//   macpaint_bench --module-ref NAME=LIB  adds the row module@NAME: the same
//                                         documents through another build of
//                                         the module (tools/bench-compare.sh);
//                                         may be given more than once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench_host.h"
#include "bench_inputs.h"
#include "peers.h"

namespace {

enum class Row { Module, LimitMemcpy, LimitProtocol, Libtiff, LibtiffRows, GraphicsMagick };

struct RowName {
    Row row;
    const char *name;
};

constexpr RowName kRows[] = {
    {Row::Module, "module"},
    {Row::LimitMemcpy, "limit_memcpy"},
    {Row::LimitProtocol, "limit_protocol"},
    {Row::Libtiff, "libtiff"},          // one strip of all 720 lines, one call
    {Row::LibtiffRows, "libtiff_rows"}, // a strip per line, 720 calls
    {Row::GraphicsMagick, "graphicsmagick"},
};

std::vector<std::unique_ptr<BenchInput>> g_inputs;

// Another build of the module, loaded beside the linked one.
struct RefModule {
    std::string name;
    ModuleApi api;
};
std::vector<RefModule> g_refModules;

// The rows of this run: those of kRows, and module@NAME after module for
// each module loaded beside the linked one.
struct RunRow {
    Row row;
    std::string name;
    const ModuleApi *api;
};

std::vector<RunRow> runRows() {
    std::vector<RunRow> rows;
    for (const RowName &row : kRows) {
        rows.push_back({row.row, row.name, &linkedModule()});
        if (row.row == Row::Module)
            for (const RefModule &ref : g_refModules)
                rows.push_back({Row::Module, "module@" + ref.name, &ref.api});
    }
    return rows;
}
std::atomic<bool> g_failed{false};

// One row's work on one input, with the output it stores for the check.
// Made per thread, so that threads share only the input's bytes.
class RowRunner {
  public:
    RowRunner(Row row, const BenchInput &input, const ModuleApi *api = &linkedModule())
        : row_(row), input_(input), out_(kRasterBytes) {
        switch (row) {
        case Row::Module:
            module_ = std::make_unique<ModuleDocument>(input.file.data(), input.file.size(), *api);
            break;
        case Row::LimitProtocol:
            protocol_ = std::make_unique<ProtocolDocument>(input.file.data(), input.file.size(),
                                                           input.raster.data(), input.reads);
            break;
        case Row::Libtiff:
            tiff_ = std::make_unique<TiffDocument>(input.packedRows, TiffDocument::OneStrip);
            break;
        case Row::LibtiffRows:
            tiff_ = std::make_unique<TiffDocument>(input.packedRows, TiffDocument::StripPerLine);
            break;
        default:
            break;
        }
    }

    // One document; false when the row itself reported a failure.
    bool runOnce() {
        switch (row_) {
        case Row::Module:
            return module_->decode();
        case Row::LimitMemcpy:
            memcpy(out_.data(), input_.raster.data(), kRasterBytes);
            benchmark::ClobberMemory();
            return true;
        case Row::LimitProtocol:
            protocol_->replay();
            return true;
        case Row::Libtiff:
        case Row::LibtiffRows:
            return tiff_->decode(out_.data());
        case Row::GraphicsMagick:
            return graphicsMagickDecode(input_.file, nullptr);
        }
        return false;
    }

    // The whole raster compared with the input's; empty when exact.
    std::string check() {
        // Poisoned first, so that a row that stores nothing cannot pass on
        // what an earlier run left (white is all zero bytes).
        memset(stored(), 0x5A, kRasterBytes);
        bool ok = row_ == Row::GraphicsMagick ? graphicsMagickDecode(input_.file, out_.data()) : runOnce();
        if (!ok)
            return "the row reported a failure";
        const uint8_t *have = stored();
        auto diff = std::mismatch(have, have + kRasterBytes, input_.raster.data());
        if (diff.first != have + kRasterBytes) {
            size_t at = static_cast<size_t>(diff.first - have);
            return "line " + std::to_string(at / MACPAINT_LINE_BYTES) + " byte " +
                   std::to_string(at % MACPAINT_LINE_BYTES) + " differs";
        }
        if (row_ == Row::LimitProtocol &&
            (protocol_->file.position != expectedEnd() || protocol_->readAtLine.empty()))
            return "the reads differ from the module's";
        return "";
    }

  private:
    uint8_t *stored() {
        if (module_)
            return module_->host.raster;
        if (protocol_)
            return protocol_->host.raster;
        return out_.data();
    }

    // Where the module leaves the host file after a whole document.
    uint32_t expectedEnd() const {
        ModuleDocument document(input_.file.data(), input_.file.size());
        document.decode();
        return document.file.position;
    }

    Row row_;
    const BenchInput &input_;
    Bytes out_;
    std::unique_ptr<ModuleDocument> module_;
    std::unique_ptr<ProtocolDocument> protocol_;
    std::unique_ptr<TiffDocument> tiff_;
};

bool checkOrSkip(benchmark::State &state, RowRunner &runner) {
    std::string problem = runner.check();
    if (problem.empty())
        return true;
    g_failed = true;
    state.SkipWithError(problem.c_str());
    return false;
}

// ns per document, one document per iteration.
void benchDocuments(benchmark::State &state, Row row, const BenchInput *input, const ModuleApi *api) {
    RowRunner runner(row, *input, api);
    if (!checkOrSkip(state, runner))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.runOnce());
    if (!checkOrSkip(state, runner))
        return;
    state.counters["docs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::vector<int> threadCounts() {
    std::vector<int> counts = {1, 2, 4, 8};
    int all = static_cast<int>(std::thread::hardware_concurrency());
    if (all > 8)
        counts.push_back(all);
    return counts;
}

void registerAll() {
    for (const auto &input : g_inputs)
        for (const RunRow &row : runRows())
            benchmark::RegisterBenchmark((row.name + "/" + input->name).c_str(), benchDocuments, row.row,
                                         input.get(), row.api);
    // Documents per second across threads, each with its own proc block;
    // the counter sums the threads' documents over the wall time.
    for (const auto &input : g_inputs)
        for (Row row : {Row::Module, Row::LimitProtocol}) {
            const char *name = row == Row::Module ? "threads_module" : "threads_limit_protocol";
            auto *b = benchmark::RegisterBenchmark((std::string(name) + "/" + input->name).c_str(),
                                                   benchDocuments, row, input.get(), &linkedModule());
            for (int n : threadCounts())
                b->Threads(n);
            b->UseRealTime();
        }
}

int checkOnly() {
    int failures = 0;
    for (const auto &input : g_inputs)
        for (const RunRow &row : runRows()) {
            RowRunner runner(row.row, *input, row.api);
            std::string problem = runner.check();
            printf("%-16s %-9s %s\n", row.name.c_str(), input->name.c_str(),
                   problem.empty() ? "exact" : problem.c_str());
            failures += !problem.empty();
        }
    // The threaded rows: every thread decodes in its own proc block at once.
    for (const auto &input : g_inputs)
        for (Row row : {Row::Module, Row::LimitProtocol}) {
            int n = threadCounts().back();
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < n; t++)
                threads.emplace_back([&] {
                    RowRunner runner(row, *input);
                    for (int i = 0; i < 20; i++)
                        wrong += !runner.check().empty();
                });
            for (auto &t : threads)
                t.join();
            printf("%-16s %-9s %d threads: %s\n", row == Row::Module ? "threads_module" : "threads_protocol",
                   input->name.c_str(), n, wrong == 0 ? "exact" : "DIFFERS");
            failures += wrong != 0;
        }
    printf("%s\n", failures ? "FAILED" : "all rows exact");
    return failures ? 1 : 0;
}

} // namespace

// Runs n documents of one row; callgrind counts this function alone
// (--toggle-collect=countDocuments), so setup and checks stay out.
extern "C" __attribute__((noinline)) void countDocuments(void *runner, int n) {
    for (int i = 0; i < n; i++)
        static_cast<RowRunner *>(runner)->runOnce();
}

namespace {

int countMode(const char *rowName, const char *inputName, int n) {
    for (const auto &input : g_inputs) {
        if (input->name != inputName)
            continue;
        for (const RunRow &row : runRows())
            if (row.name == rowName) {
                RowRunner runner(row.row, *input, row.api);
                std::string problem = runner.check();
                if (!problem.empty()) {
                    fprintf(stderr, "%s/%s: %s\n", rowName, inputName, problem.c_str());
                    return 1;
                }
                countDocuments(&runner, n);
                return 0;
            }
    }
    fprintf(stderr, "no row %s or input %s\n", rowName, inputName);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir = MACPAINT_BENCH_INPUTS;
    bool check = false;
    const char *countArgs[3] = {};
    std::vector<std::string> refModules;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--inputs") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (strcmp(argv[i], "--module-ref") == 0 && i + 1 < argc)
            refModules.emplace_back(argv[++i]);
        else if (strcmp(argv[i], "--check-only") == 0)
            check = true;
        else if (strcmp(argv[i], "--count") == 0 && i + 3 < argc) {
            countArgs[0] = argv[++i];
            countArgs[1] = argv[++i];
            countArgs[2] = argv[++i];
        } else
            rest.push_back(argv[i]);
    }

    for (const std::string &arg : refModules) {
        size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
            fprintf(stderr, "macpaint_bench: --module-ref takes NAME=LIBRARY, not %s\n", arg.c_str());
            return 2;
        }
        RefModule ref{arg.substr(0, equals), {}};
        std::string problem = loadModule(arg.substr(equals + 1), ref.api);
        if (!problem.empty()) {
            fprintf(stderr, "macpaint_bench: %s\n", problem.c_str());
            return 2;
        }
        g_refModules.push_back(ref);
    }
    initGraphicsMagick(argv[0]);
    for (const std::string &name : benchInputNames()) {
        auto input = std::make_unique<BenchInput>();
        std::string problem = loadBenchInput(dir, name, *input);
        if (!problem.empty()) {
            fprintf(stderr, "macpaint_bench: %s\n", problem.c_str());
            return 2;
        }
        g_inputs.push_back(std::move(input));
    }

    if (countArgs[0])
        return countMode(countArgs[0], countArgs[1], atoi(countArgs[2]));
    if (check)
        return checkOnly();

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
