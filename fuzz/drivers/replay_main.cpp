// SPDX-License-Identifier: MIT
// Runs saved fuzz inputs through the same harness without libFuzzer: each
// argument is an input file or a folder of them. A departure aborts. With
// --trace first, it prints for each input the hash and the count of the
// calls it made (protocol_harness.h), with --calls every call as well.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol_harness.h"

namespace {

enum class Trace { None, Hash, Calls } gTrace = Trace::None;

bool replayFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fprintf(stderr, "replay: %s (%zu bytes)\n", path.string().c_str(), bytes.size());
    if (gTrace == Trace::None) {
        runProtocolInput(bytes.data(), bytes.size());
        return true;
    }
    CallTrace trace;
    trace.print = gTrace == Trace::Calls ? stdout : nullptr;
    runProtocolInput(bytes.data(), bytes.size(), &trace);
    printf("trace %016llx %llu %s\n", static_cast<unsigned long long>(trace.hash),
           static_cast<unsigned long long>(trace.calls), path.filename().string().c_str());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    size_t replayed = 0;
    bool ok = true;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--trace")
        gTrace = Trace::Hash, first++;
    else if (argc > 1 && std::string(argv[1]) == "--calls")
        gTrace = Trace::Calls, first++;
    for (int i = first; i < argc; i++) {
        std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto &file : files)
                ok = replayFile(file) && ok, replayed++;
        } else {
            ok = replayFile(arg) && ok;
            replayed++;
        }
    }
    printf("replayed %zu inputs\n", replayed);
    return ok && replayed > 0 ? 0 : 1;
}
