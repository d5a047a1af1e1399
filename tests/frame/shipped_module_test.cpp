// SPDX-License-Identifier: MIT
// The shipped module as a host finds it: loaded by path from beside this
// program, its 21 names looked up one by one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chief_header_c.h"
#include "macpaint.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

// Loads the module at run time, so the names and addresses under test come from its export table
// and not from linking. Each platform supplies the same helpers to find the directory, open, look
// up and close, and the tests above them are written once. The fixture opens the module before a
// test and closes it afterwards, so a looked-up address is good only within that test. The version
// macros and the C helpers are checked without the fixture.
const char *const kModuleFile = "macpaint.dll";

// Keeps the path up to and including its last separator. With no separator, npos + 1 wraps to 0
// and the result is empty.
std::string directoryOfThisProgram() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

void *openModule(const std::string &path) {
    // With a full path, this flag makes Windows look for the module's own dependencies beside the
    // module instead of beside the program.
    return reinterpret_cast<void *>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void *lookUp(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void *module) {
    FreeLibrary(static_cast<HMODULE>(module));
}

#else

const char *const kModuleFile = "libmacpaint.so";

std::string directoryOfThisProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating null and returns -1 on failure, so the length comes from n and
    // a failure gives an empty string.
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/') + 1);
}

void *openModule(const std::string &path) {
    // RTLD_NOW resolves the module's undefined symbols here, so a missing one fails the load in
    // SetUp and not a later call. RTLD_LOCAL keeps its names out of global symbol lookup.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *lookUp(void *module, const char *name) {
    return dlsym(module, name);
}

void closeModule(void *module) {
    dlclose(module);
}

#endif

const char *const kEmptyRoutineNames[] = {"SODummy", "VwGetSectionData", "VwSetSectionData",
                                          "VwStreamReadRecord"};

// In routine table order, slots 0 to 14.
const char *const kTableNames[] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell",
                                   "VwStreamSeek", "VwGetInfo",       "VwGetData",    "VwSetData",
                                   "VwLocalUp",    "VwLocalDown",     "VwAllocProc",  "VwFreeProc",
                                   "VwSetUser",    "VwSetSoRtn",      "VwStreamClose"};

// A failed load is a fatal assertion in SetUp: GoogleTest then skips the test body but still runs
// TearDown, which is why the handle starts null and is tested before closing.
class ShippedModule : public testing::Test {
  protected:
    void SetUp() override {
        std::string path = directoryOfThisProgram() + kModuleFile;
        module = openModule(path);
        ASSERT_NE(module, nullptr) << "cannot load " << path;
    }
    void TearDown() override {
        if (module)
            closeModule(module);
    }

    void *module = nullptr;
};

} // namespace

// The 15 table names and 2 further names have an address each, while the 4 empty routine names
// share one: 15 + 2 + 4 = 21 names, 15 + 2 + 1 = 18 addresses.
TEST_F(ShippedModule, TwentyOneNamesEighteenRoutines) {
    std::set<void *> addresses;
    int names = 0;
    for (const char *name : kTableNames) {
        void *address = lookUp(module, name);
        EXPECT_NE(address, nullptr) << name;
        addresses.insert(address);
        names++;
    }
    for (const char *name : {"VwGetRtns", "VwDoSpecial"}) {
        void *address = lookUp(module, name);
        EXPECT_NE(address, nullptr) << name;
        addresses.insert(address);
        names++;
    }
    void *emptyRoutine = lookUp(module, "SODummy");
    // Must stop here on null: the loop below compares addresses, and two failed lookups would
    // match as null.
    ASSERT_NE(emptyRoutine, nullptr);
    for (const char *name : kEmptyRoutineNames) {
        EXPECT_EQ(lookUp(module, name), emptyRoutine) << name;
        addresses.insert(lookUp(module, name));
        names++;
    }
    EXPECT_EQ(names, 21);
    EXPECT_EQ(addresses.size(), 18u);
    EXPECT_EQ(addresses.count(nullptr), 0u);
}

TEST_F(ShippedModule, RoutineTableHoldsTheExportedRoutines) {
    auto getRtns = reinterpret_cast<void (*)(RtnTable *, uint16_t)>(lookUp(module, "VwGetRtns"));
    ASSERT_NE(getRtns, nullptr);
    RtnTable table;
    // The table is uninitialised before this call, so each slot compared below has to be filled by
    // it.
    getRtns(&table, 19);
    for (int slot = 0; slot < 15; slot++)
        EXPECT_EQ(reinterpret_cast<void *>(table.slots[slot]), lookUp(module, kTableNames[slot]))
            << "slot " << slot;
    EXPECT_EQ(reinterpret_cast<void *>(table.slots[RTN_DUMMY]), lookUp(module, "SODummy"));
    EXPECT_EQ(reinterpret_cast<void *>(table.slots[RTN_DOSPECIAL]), lookUp(module, "VwDoSpecial"));
}

// The header's version is the project's one version (CMakeLists.txt).
TEST(ChiefHeader, VersionMacrosAreTheProjectVersion) {
    EXPECT_EQ(MACPAINT_VERSION_MAJOR, PROJECT_VERSION_MAJOR_NUMBER);
    EXPECT_EQ(MACPAINT_VERSION_MINOR, PROJECT_VERSION_MINOR_NUMBER);
    EXPECT_EQ(MACPAINT_VERSION_PATCH, PROJECT_VERSION_PATCH_NUMBER);
    EXPECT_STREQ(MACPAINT_VERSION_STRING, PROJECT_VERSION_TEXT);
    // Version 1.2.3 gives 10203; numbers stay distinct and in order only while minor and patch are
    // below 100.
    EXPECT_EQ(MACPAINT_VERSION_NUMBER, PROJECT_VERSION_MAJOR_NUMBER * 10000 +
                                           PROJECT_VERSION_MINOR_NUMBER * 100 + PROJECT_VERSION_PATCH_NUMBER);
}

#if defined(_WIN32)

// The version resource as Windows reads it for the file's details.
TEST_F(ShippedModule, VersionResourceCarriesTheProjectVersion) {
    std::string path = directoryOfThisProgram() + kModuleFile;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << path;
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedBytes = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", reinterpret_cast<void **>(&fixed), &fixedBytes));
    ASSERT_EQ(fixedBytes, sizeof *fixed);
    const DWORD wantMs = PROJECT_VERSION_MAJOR_NUMBER << 16 | PROJECT_VERSION_MINOR_NUMBER;
    const DWORD wantLs = PROJECT_VERSION_PATCH_NUMBER << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, wantMs);
    EXPECT_EQ(fixed->dwFileVersionLS, wantLs);
    EXPECT_EQ(fixed->dwProductVersionMS, wantMs);
    EXPECT_EQ(fixed->dwProductVersionLS, wantLs);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const struct {
        const char *name;
        const char *want;
    } strings[] = {
        {"FileVersion", PROJECT_VERSION_TEXT},     {"ProductVersion", PROJECT_VERSION_TEXT},
        {"OriginalFilename", "macpaint.dll"},      {"ProductName", MACPAINT_PRODUCT_NAME},
        {"FileDescription", MACPAINT_DESCRIPTION}, {"LegalCopyright", MACPAINT_COPYRIGHT},
    };
    for (const auto &string : strings) {
        std::string key = std::string("\\StringFileInfo\\040904B0\\") + string.name;
        char *value = nullptr;
        UINT chars = 0;
        ASSERT_TRUE(VerQueryValueA(&data[0], key.c_str(), reinterpret_cast<void **>(&value), &chars))
            << string.name;
        EXPECT_STREQ(value, string.want) << string.name;
    }
}

#endif

TEST(ChiefHeaderInC, HostWrittenInCReachesTheModule) {
    EXPECT_EQ(cHostReadingStateBytes(), READING_STATE_BYTES);
    EXPECT_EQ(cHostRoutineTableMatches(), 1);
    EXPECT_EQ(cHostTypedTableMatches(), 1);
    EXPECT_EQ(cHostInfoAnswersInBoundedBuffer(), 13);
}
