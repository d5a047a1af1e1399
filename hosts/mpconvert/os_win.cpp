// SPDX-License-Identifier: MIT
// The sample host's system services on Windows, over the Win32 API.
#include "os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <list>
#include <mutex>
#include <vector>

namespace os {

const char *const kModuleFileName = "macpaint.dll";
const char *const kOptlibFileName = "optlib.dll";
const char *const kHostkitFileName = "hostkit.dll";
const char *const kLibraryFolder = "bin";
const char kPathSeparator = '\\';

namespace {

std::wstring wide(const std::string &text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
    return result;
}

std::string utf8(const wchar_t *text, int length = -1) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], bytes, nullptr, nullptr);
    if (length < 0 && !result.empty())
        result.pop_back(); // the NUL that a length of -1 converts as well
    return result;
}

std::string lastErrorText(DWORD error = GetLastError()) {
    wchar_t *text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string result = length ? utf8(text, static_cast<int>(length)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

std::wstring fullPath(const std::string &path) {
    std::wstring given = wide(path);
    DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return given;
    std::wstring result(length, L'\0');
    length = GetFullPathNameW(given.c_str(), length, &result[0], nullptr);
    result.resize(length);
    return result;
}

// Temporary names must differ between the threads of one run and between runs.
std::atomic<unsigned> temporaryCount{0};

} // namespace

std::vector<std::string> utf8Arguments(int, char **) {
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        result.push_back(utf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

struct InputFile {
    HANDLE handle;
    uint64_t bytes;
};

InputFile *openInput(const std::string &path, std::string &error) {
    std::wstring name = wide(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "is a directory";
        return nullptr;
    }
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastErrorText();
        return nullptr;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        error = lastErrorText();
        CloseHandle(handle);
        return nullptr;
    }
    return new InputFile{handle, static_cast<uint64_t>(size.QuadPart)};
}

void closeInput(InputFile *file) {
    if (file)
        CloseHandle(file->handle);
    delete file;
}

uint64_t inputBytes(const InputFile *file) {
    return file->bytes;
}

uint32_t readInput(InputFile *file, void *buffer, uint32_t count, bool &failed) {
    uint32_t delivered = 0;
    while (delivered < count) {
        DWORD got = 0;
        if (!ReadFile(file->handle, static_cast<char *>(buffer) + delivered, count - delivered, &got,
                      nullptr))
            failed = true;
        if (got == 0)
            break;
        delivered += got;
    }
    return delivered;
}

bool seekInput(InputFile *file, uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(file->handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

namespace {

// Writes all of `data` through `handle`; NO_ERROR, or why not.
DWORD writeAll(HANDLE handle, const void *data, size_t bytes) {
    const char *next = static_cast<const char *>(data);
    while (bytes > 0) {
        DWORD chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes);
        DWORD written = 0;
        if (!WriteFile(handle, next, chunk, &written, nullptr) || written == 0)
            return GetLastError() != NO_ERROR ? GetLastError() : ERROR_WRITE_FAULT;
        next += written;
        bytes -= written;
    }
    return NO_ERROR;
}

// The name of the file that `handle` is open on, through any symbolic links;
// the given name when the system cannot tell.
std::wstring finalPath(HANDLE handle, const std::wstring &given) {
    DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0)
        return given;
    std::wstring result(length, L'\0');
    length = GetFinalPathNameByHandleW(handle, &result[0], length, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= result.size())
        return given;
    result.resize(length);
    return result;
}

// The temporaries being written, so that Ctrl+C, Ctrl+Break or the console's
// closing removes them: the handler runs on a thread of its own, and while it
// cleans up no writer can make a temporary or move one into place.
std::mutex temporariesLock;
std::list<std::wstring> temporaries;
bool dying = false;

BOOL WINAPI onConsoleEvent(DWORD) {
    temporariesLock.lock(); // held: nothing more is made before the process ends
    dying = true;
    for (const std::wstring &t : temporaries)
        DeleteFileW(t.c_str());
    return FALSE; // the default handler then ends the process
}

// A name that no run is likely to have left, so that a leftover never blocks
// a later run; short, so that it fits wherever the final name fits.
std::wstring temporaryName() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t mixed = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
                     (static_cast<uint64_t>(GetCurrentProcessId()) << 20) ^
                     temporaryCount.fetch_add(1, std::memory_order_relaxed) * 0xC2B2AE3D27D4EB4Full;
    wchar_t name[32];
    (void)swprintf(name, 32, L".mpc%012llx", static_cast<unsigned long long>(mixed & 0xffffffffffffull));
    return name;
}

// Writes a new file beside `target` and moves it onto `target`, so that
// `target` is either untouched or complete. An existing target is replaced by
// ReplaceFile, which keeps its attributes and security descriptor.
bool replaceFile(const std::wstring &target, bool exists, const void *data, size_t bytes,
                 std::string &error) {
    size_t slash = target.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash);
    std::list<std::wstring>::iterator entry;
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<std::mutex> lock(temporariesLock);
        if (dying) {
            error = "interrupted";
            return false;
        }
        for (int tries = 0; handle == INVALID_HANDLE_VALUE && tries < 64; tries++) {
            std::wstring temporary = folder + L"\\" + temporaryName();
            handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                entry = temporaries.insert(temporaries.end(), temporary);
            else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            error = lastErrorText();
            return false;
        }
    }
    const std::wstring temporary = *entry;
    DWORD failure = writeAll(handle, data, bytes);
    if (!CloseHandle(handle) && failure == NO_ERROR)
        failure = GetLastError();
    std::lock_guard<std::mutex> lock(temporariesLock);
    if (dying) {
        error = "interrupted";
        return false;
    }
    if (failure == NO_ERROR) {
        bool moved = exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                            : MoveFileExW(temporary.c_str(), target.c_str(), 0) != 0;
        if (moved) {
            temporaries.erase(entry);
            return true;
        }
        failure = GetLastError();
    }
    error = lastErrorText(failure);
    DeleteFileW(temporary.c_str());
    temporaries.erase(entry);
    return false;
}

} // namespace

bool writeOutput(const std::string &path, const void *data, size_t bytes, std::string &error) {
    std::wstring name = wide(path);
    // Opening an existing file for writing changes nothing yet, and tells a
    // device or a pipe (written through) from a file on disk (replaced).
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        // A name that is there although what it names is not: a dangling
        // symbolic link, which a rename would replace.
        if (why == ERROR_FILE_NOT_FOUND && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            return replaceFile(name, false, data, bytes, error);
        error = lastErrorText(why); // a folder, a read-only file, a missing folder
        return false;
    }
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        DWORD failure = writeAll(handle, data, bytes);
        if (!CloseHandle(handle) && failure == NO_ERROR)
            failure = GetLastError();
        if (failure == NO_ERROR)
            return true;
        error = lastErrorText(failure);
        return false;
    }
    std::wstring target = finalPath(handle, name);
    CloseHandle(handle);
    return replaceFile(target, true, data, bytes, error);
}

void guardTemporaries() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

namespace {

// A folder held open, from the check that it is a real folder until the
// picture is in place: held without delete sharing, it cannot be renamed
// away or swapped for a link meanwhile.
HANDLE holdFolder(const std::wstring &path, bool userNamed) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (userNamed ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!userNamed && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

struct HeldFolders {
    std::vector<HANDLE> handles;
    ~HeldFolders() {
        for (HANDLE handle : handles)
            CloseHandle(handle);
    }
};

} // namespace

bool writeBeneath(const std::string &top, const std::string &relative, const void *data, size_t bytes,
                  std::string &error) {
    // The folder the user named is theirs, links and all; below it, a folder
    // or a file that is a reparse point (a link, a junction) is never entered
    // or replaced.
    HeldFolders held;
    std::wstring at = wide(top);
    std::string shown = top;
    HANDLE folder = holdFolder(at, true);
    if (folder == INVALID_HANDLE_VALUE) {
        error = top + ": " + lastErrorText();
        return false;
    }
    held.handles.push_back(folder);
    size_t start = 0;
    for (size_t slash;; start = slash + 1) {
        slash = relative.find('/', start);
        const std::string part =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            error = "'" + relative + "' names no file";
            return false;
        }
        at += L"\\" + wide(part);
        shown += "\\" + part;
        if (slash == std::string::npos)
            break;
        if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = "cannot make the folder " + shown + ": " + lastErrorText();
            return false;
        }
        folder = holdFolder(at, false);
        if (folder == INVALID_HANDLE_VALUE) {
            error = "cannot make the folder " + shown + ": exists and is not a folder";
            return false;
        }
        held.handles.push_back(folder);
    }
    DWORD attributes = GetFileAttributesW(at.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = "cannot write " + shown + ": is a symbolic link; left alone";
        return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "cannot write " + shown + ": is a folder";
        return false;
    }
    if (!replaceFile(at, attributes != INVALID_FILE_ATTRIBUTES, data, bytes, error)) {
        error = "cannot write " + shown + ": " + error;
        return false;
    }
    return true;
}

namespace {

bool fileIdentity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    HANDLE handle = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

} // namespace

bool sameFile(const std::string &a, const std::string &b) {
    BY_HANDLE_FILE_INFORMATION infoA, infoB;
    return fileIdentity(a, infoA) && fileIdentity(b, infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

bool isFile(const std::string &path) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const std::string &path) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Through the C runtime in binary mode, so that no CR is added or taken away
// and a console, a file or a pipe all work.
bool readStandardInput(std::vector<uint8_t> &bytes, size_t mostBytes, std::string &error) {
    bytes.clear();
    _setmode(_fileno(stdin), _O_BINARY);
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        if (bytes.size() + got > mostBytes) {
            error = "more than " + std::to_string(mostBytes) + " bytes";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (ferror(stdin)) {
        error = "read error";
        return false;
    }
    return true;
}

std::string fileKey(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileIdentity(path, info))
        return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

// A named pipe on Windows is no file of a path: only standard input is a stream.
bool isStream(const std::string &) {
    return false;
}

void removeSpool(const std::string &path) {
    (void)DeleteFileW(wide(path).c_str());
}

bool readStream(const std::string &path, size_t mostBytes, std::vector<uint8_t> &bytes, bool &more,
                std::string &error, StreamSpool *spool) {
    bytes.clear();
    more = false;
    if (path != "-") {
        error = "not a stream";
        return false;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    uint8_t chunk[65536];
    std::vector<uint8_t> tail;
    size_t got;
    while ((got = fread(chunk, 1, (std::min)(sizeof chunk, mostBytes + 1 - bytes.size()), stdin)) > 0) {
        size_t kept = (std::min)(got, mostBytes - bytes.size());
        bytes.insert(bytes.end(), chunk, chunk + kept);
        if (kept < got) {
            more = true;
            tail.assign(chunk + kept, chunk + got);
            break;
        }
    }
    if (ferror(stdin)) {
        error = "read error";
        return false;
    }
    if (spool == nullptr || spool->wanted == nullptr || !spool->wanted(bytes, more))
        return true;
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mpc", 0, name) == 0) {
        error = "cannot make a temporary file: " + lastErrorText();
        return false;
    }
    spool->path = utf8(name);
    FILE *out = _wfopen(name, L"wb");
    uint64_t total = bytes.size() + tail.size();
    bool ok = out != nullptr && total <= spool->mostBytes &&
              fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
              fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    while (ok && (got = fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        total += got;
        ok = total <= spool->mostBytes && fwrite(chunk, 1, got, out) == got;
    }
    ok = ok && !ferror(stdin);
    if (out != nullptr && fclose(out) != 0)
        ok = false;
    if (!ok) {
        error = total > spool->mostBytes
                    ? "a container on a stream is spooled up to " + std::to_string(spool->mostBytes >> 20) +
                          " MiB, and this one is larger (give it as a file)"
                    : std::string("cannot spool the stream to a temporary file");
        removeSpool(spool->path);
        spool->path.clear();
    }
    return ok;
}

// CON and the like are devices that writeOutput writes through already.
bool isStandardOutput(const std::string &) {
    return false;
}

bool writeStandardOutput(const void *data, size_t bytes, std::string &error) {
    (void)fflush(stdout); // a failure shows again in the flush below
    _setmode(_fileno(stdout), _O_BINARY);
    if (fwrite(data, 1, bytes, stdout) == bytes && fflush(stdout) == 0)
        return true;
    error = "write error";
    return false;
}

void *loadLibrary(const std::string &path, std::string &error) {
    // With a full path and this flag the module's own folder is searched
    // first for the libraries it imports, as a host's loader does.
    HMODULE library = LoadLibraryExW(fullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        error = lastErrorText();
    return reinterpret_cast<void *>(library);
}

void *findSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// A library that a loaded module imports is loaded once, under its file name.
void *findSymbolOfDependency(void *, const char *baseName, const char *name) {
    HMODULE dependency = GetModuleHandleW(wide(baseName).c_str());
    return dependency ? reinterpret_cast<void *>(GetProcAddress(dependency, name)) : nullptr;
}

std::string programFolder() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : utf8(path.substr(0, slash).c_str());
}

bool stderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace os
