// SPDX-License-Identifier: MIT
#include "fixture_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "macpaint.h"

namespace {

// Remembers the fixture folder, lists the pictures in it and loads files for comparison.
// setFixtureDir has to run before fixtureNames, which searches the folder held here. readPbmRaster
// loads its file through readFile, then lets pbmNumber walk one shared offset through the header.
// Failures come back as false.
std::string &dirSetting() {
    static std::string dir;
    return dir;
}

// Skips white space and '#' comments; reads one decimal number.
bool pbmNumber(const Bytes &bytes, size_t &at, unsigned &value) {
    // Loops because a comment may be followed by more white space or another comment.
    for (;;) {
        while (at < bytes.size() && isspace(bytes[at]))
            at++;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n')
                at++;
            continue;
        }
        break;
    }
    if (at >= bytes.size() || !isdigit(bytes[at]))
        return false;
    value = 0;
    while (at < bytes.size() && isdigit(bytes[at]))
        value = value * 10 + (bytes[at++] - '0');
    return true;
}

} // namespace

void setFixtureDir(const std::string &dir) {
    dirSetting() = dir;
}

const std::string &fixtureDir() {
    return dirSetting();
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator(fixtureDir(), error))
        if (entry.path().extension() == ".mac")
            names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting keeps runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool readFile(const std::string &path, Bytes &bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool readPbmRaster(const std::string &path, Bytes &raster, std::string &why) {
    Bytes bytes;
    if (!readFile(path, bytes)) {
        why = "cannot read " + path;
        return false;
    }
    size_t at = 2;
    unsigned width = 0, height = 0;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4' || !pbmNumber(bytes, at, width) ||
        !pbmNumber(bytes, at, height)) {
        why = path + " is not a raw PBM";
        return false;
    }
    if (width != MACPAINT_WIDTH || height != MACPAINT_HEIGHT) {
        why = path + " is not 576 x 720";
        return false;
    }
    // Skip exactly one: raster bytes may themselves look like white space or '#'.
    at++; // the one white-space byte before the raster
    const size_t rasterBytes = size_t{MACPAINT_HEIGHT} * MACPAINT_LINE_BYTES;
    // If the file ends right after the height, at is size + 1 and the subtraction wraps to a huge
    // value, which is still refused.
    if (bytes.size() - at != rasterBytes) {
        why = path + " has a raster of the wrong size";
        return false;
    }
    raster.assign(bytes.begin() + at, bytes.end());
    return true;
}
