// SPDX-License-Identifier: MIT
// The output plan: one registry of output names for bare files and container
// members, with one rule for telling two names apart.
#include "plan.h"

#include <filesystem>
#include <system_error>

#include "os.h"

namespace fs = std::filesystem;

namespace {

// Two outputs are one file when their absolute paths match, on Windows and
// macOS with letters in either case. (Within a container the finder keeps
// names apart in either case everywhere.)
std::string keyOf(const OutputPlace &place) {
    const fs::path path = place.named.empty()
                              ? fs::u8path(place.top.empty() ? "." : place.top) / fs::u8path(place.relative)
                              : fs::u8path(place.named);
    std::error_code ec;
    std::string key = fs::absolute(path, ec).lexically_normal().generic_u8string();
#if defined(_WIN32) || defined(__APPLE__)
    for (char &ch : key)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
#endif
    return key;
}

// The container's file name without its extension: "disks/one.image" -> "one".
std::string stemOf(const std::string &input) {
    const fs::path p = fs::u8path(input);
    std::string stem = p.stem().u8string();
    return stem.empty() || stem == "." || stem == ".." ? "container" : stem;
}

} // namespace

std::string OutputPlace::shown() const {
    if (!named.empty())
        return named;
    if (top.empty() || top == ".")
        return relative;
    const char last = top.back();
    return last == '/' || last == os::kPathSeparator ? top + relative : top + os::kPathSeparator + relative;
}

bool writePicture(const OutputPlace &place, const void *data, size_t bytes, std::string &error) {
    if (!place.named.empty()) {
        if (os::writeOutput(place.named, data, bytes, error))
            return true;
        error = "cannot write " + place.named + ": " + error;
        return false;
    }
    return os::writeBeneath(place.top.empty() ? "." : place.top, place.relative, data, bytes, error);
}

bool arrangeOutputs(const std::vector<FilePlan> &files, std::vector<ContainerPlan> &containers,
                    std::string &error) {
    // Each container's pictures straight into its folder, counted with the
    // bare files' outputs: a name met twice moves the containers that have it.
    std::map<std::string, size_t> uses;
    for (const FilePlan &file : files)
        ++uses[keyOf(file.place)];
    auto placeOf = [](const ContainerPlan &c, size_t i) {
        return OutputPlace{"", c.top, c.prefix + c.relatives[i]};
    };
    for (const ContainerPlan &c : containers)
        for (size_t i = 0; i < c.relatives.size(); ++i)
            ++uses[keyOf(placeOf(c, i))];
    for (ContainerPlan &c : containers) {
        bool meets = false;
        for (size_t i = 0; i < c.relatives.size() && !meets; ++i)
            meets = uses[keyOf(placeOf(c, i))] > 1;
        if (meets && !c.ownFolder)
            c.prefix += stemOf(c.input) + "/";
    }

    std::map<std::string, std::string> owners;
    auto claim = [&](const OutputPlace &place, const std::string &owner) {
        auto placed = owners.emplace(keyOf(place), owner);
        if (placed.second)
            return true;
        error = "two inputs would both be written to " + place.shown() + ": " + placed.first->second +
                " and " + owner + "; nothing written";
        return false;
    };
    for (const FilePlan &file : files)
        if (!claim(file.place, file.input))
            return false;
    for (const ContainerPlan &c : containers)
        for (size_t i = 0; i < c.relatives.size(); ++i)
            if (!claim(placeOf(c, i), c.input + " (" + c.members[i] + ")"))
                return false;
    return true;
}
