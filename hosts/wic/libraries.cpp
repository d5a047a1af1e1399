// SPDX-License-Identifier: MIT
#include "libraries.h"

#include <string>

#include "wic_codec.h"

namespace wic {

namespace {

// ERROR_MOD_NOT_FOUND and ERROR_PROC_NOT_FOUND, which winerror.h spells with
// a lower-case suffix.
constexpr DWORD kLibraryMissing = 126;
constexpr DWORD kRoutineMissing = 127;

struct Loaded {
    Libraries libraries{};
    HRESULT failure = E_UNEXPECTED;
    std::wstring why; // what failed, for a person: a file's path and what it lacked
};

Loaded loaded;
INIT_ONCE loadOnce = INIT_ONCE_STATIC_INIT;

std::wstring folderOf(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// Loads a library by its full path; its own imports are then looked for in
// its folder first, whatever program loaded the codec.
HMODULE loadBeside(const std::wstring &path) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Routine> bool find(HMODULE library, const char *name, Routine &routine) {
    FARPROC address = GetProcAddress(library, name);
    routine = reinterpret_cast<Routine>(reinterpret_cast<void *>(address));
    return routine != nullptr;
}

HRESULT load(Libraries &lib, std::wstring &why) {
    std::wstring folder = folderOf(selfModule);
    if (folder.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    // An unpacked release keeps the stand-ins of the host libraries, which
    // the module imports, in a folder of their own, as mpconvert finds them.
    for (const wchar_t *name : {L"optlib.dll", L"hostkit.dll"}) {
        std::wstring standin = folder + L"..\\standin\\bin\\" + name;
        if (GetFileAttributesW(standin.c_str()) != INVALID_FILE_ATTRIBUTES)
            loadBeside(standin);
    }
    HMODULE module = loadBeside(folder + L"macpaint.dll");
    HMODULE finder = loadBeside(folder + L"macpaint_finder.dll");
    if (!module || !finder) {
        why = folder + (module ? L"macpaint_finder.dll" : L"macpaint.dll") +
              L" could not be loaded: it must lie beside macpaint_wic.dll, with what it imports";
        return HRESULT_FROM_WIN32(kLibraryMissing);
    }

    VwGetRtnsRtn getRtns = nullptr;
    if (!find(module, "VwGetRtns", getRtns)) {
        why = folder + L"macpaint.dll has no VwGetRtns";
        return HRESULT_FROM_WIN32(kRoutineMissing);
    }
    bool complete = macpaintGetRoutines(getRtns, &lib.rtn) != 0;
    complete = complete && find(finder, "mpfFind", lib.find) && find(finder, "mpfRelease", lib.release) &&
               find(finder, "mpfRecordOf", lib.recordOf) &&
               find(finder, "mpfOpenHostFile", lib.openHostFile) &&
               find(finder, "mpfCloseHostFile", lib.closeHostFile) &&
               find(finder, "mpfStartPatternAt", lib.startPatternAt) &&
               find(finder, "mpfOpenContainer", lib.openContainer) &&
               find(finder, "mpfCloseContainer", lib.closeContainer) &&
               find(finder, "mpfEntryCount", lib.entryCount) && find(finder, "mpfEntryAt", lib.entryAt);
    if (!complete)
        why = folder +
              L"macpaint.dll or macpaint_finder.dll lacks a routine the codec calls: an older version?";
    return complete ? S_OK : HRESULT_FROM_WIN32(kRoutineMissing);
}

BOOL CALLBACK loadOnceRoutine(PINIT_ONCE, PVOID, PVOID *) {
    loaded.failure = load(loaded.libraries, loaded.why);
    return TRUE;
}

} // namespace

void reportLoadFailure(HRESULT failure) {
    InitOnceExecuteOnce(&loadOnce, loadOnceRoutine, nullptr, nullptr);
    wchar_t code[16];
    // A 16-wide buffer always holds "0x" and eight digits.
    (void)swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(failure));
    std::wstring text = L"macpaint_wic: " +
                        (loaded.why.empty() ? std::wstring(L"cannot load its libraries") : loaded.why) +
                        L" (" + code + L")\n";
    OutputDebugStringW(text.c_str());
    // regsvr32 /s shows no box, so the reason goes to the console too.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size() - 1), &written, nullptr);
    }
}

// Both libraries stay loaded for the life of the process: unloading them
// under a decoder that another thread is creating is not worth the saving.
const Libraries *libraries(HRESULT *failure) {
    InitOnceExecuteOnce(&loadOnce, loadOnceRoutine, nullptr, nullptr);
    *failure = loaded.failure;
    return SUCCEEDED(loaded.failure) ? &loaded.libraries : nullptr;
}

} // namespace wic
