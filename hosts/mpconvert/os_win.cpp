// SPDX-License-Identifier: MIT
// The sample host's system services on Windows, over the Win32 API.
#include "os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

std::wstring fullPath(const std::wstring &given) {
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

// The native calls that name a file relative to an open folder, as openat
// and renameat do; looked up at run time, since not every toolchain's
// import library for ntdll carries them.
using QueryDirectoryFile = NTSTATUS(NTAPI *)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                             ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING,
                                             BOOLEAN);
struct Native {
    decltype(&NtCreateFile) createFile = nullptr;
    decltype(&NtSetInformationFile) setInformationFile = nullptr;
    QueryDirectoryFile queryDirectoryFile = nullptr;
    decltype(&RtlNtStatusToDosError) statusToError = nullptr;
};

template <typename Call> void lookUp(HMODULE ntdll, const char *name, Call &call) {
    call = reinterpret_cast<Call>(reinterpret_cast<void *>(GetProcAddress(ntdll, name)));
}

const Native &native() {
    static const Native calls = [] {
        Native found;
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        lookUp(ntdll, "NtCreateFile", found.createFile);
        lookUp(ntdll, "NtSetInformationFile", found.setInformationFile);
        lookUp(ntdll, "NtQueryDirectoryFile", found.queryDirectoryFile);
        lookUp(ntdll, "RtlNtStatusToDosError", found.statusToError);
        return found;
    }();
    return calls;
}

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BB);

std::string statusText(NTSTATUS status) {
    return lastErrorText(native().statusToError ? native().statusToError(status) : ERROR_INVALID_FUNCTION);
}

// Opens `name`, one plain name, in the open folder `folder`.
NTSTATUS openIn(HANDLE folder, const std::wstring &name, ACCESS_MASK access, ULONG sharing, ULONG disposition,
                ULONG options, HANDLE &handle) {
    handle = INVALID_HANDLE_VALUE;
    if (!native().createFile)
        return kNotImplemented;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    NTSTATUS result = native().createFile(
        &opened, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result >= 0)
        handle = opened;
    return result;
}

// Marks an open file for removal when its last handle closes: the file
// itself, whatever name it has by then.
void discard(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    (void)SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renames the open file `handle` to `name` in the open folder `folder`,
// replacing what is there (a link itself, never what it names).
NTSTATUS renameInto(HANDLE handle, HANDLE folder, const std::wstring &name) {
    if (!native().setInformationFile)
        return kNotImplemented;
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes +
                                      sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    memcpy(rename->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK status;
    return native().setInformationFile(handle, &status, rename, static_cast<ULONG>(buffer.size()),
                                       FileRenameInformation);
}

// The temporaries being written, by handle, so that Ctrl+C, Ctrl+Break or
// the console's closing removes them: the handler runs on a thread of its
// own, and while it cleans up no writer can make a temporary or move one
// into place. Each is removed as the file it is, not by a name that a
// swapped folder could make point elsewhere.
std::mutex temporariesLock;
std::list<HANDLE> temporaries;
bool dying = false;

BOOL WINAPI onConsoleEvent(DWORD) {
    temporariesLock.lock(); // held: nothing more is made before the process ends
    dying = true;
    for (HANDLE t : temporaries)
        discard(t); // removed as the ending process closes its handles
    // Ended here with the status the default handler gives, but without the
    // libraries' detach code, which could wait for ever on a lock that a
    // writer thread, ended mid-call, still holds.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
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

// What an existing file hands on to the file that replaces it.
struct Kept {
    DWORD attributes = 0;
    PSECURITY_DESCRIPTOR security = nullptr; // its access list, where it may be read
    PACL access = nullptr;
    bool protectedAccess = false;
    ~Kept() {
        if (security)
            LocalFree(security);
    }
};

void keepAccessList(HANDLE file, Kept &kept) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept.access,
                        nullptr, &kept.security) != ERROR_SUCCESS) {
        kept.security = nullptr;
        kept.access = nullptr;
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    kept.protectedAccess =
        GetSecurityDescriptorControl(kept.security, &control, &revision) && (control & SE_DACL_PROTECTED);
}

// Whether the file `handle` is open on has the access list `access`.
bool sameAccessList(HANDLE handle, const ACL *access) {
    PACL own = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &own, nullptr,
                        &security) != ERROR_SUCCESS)
        return false;
    const bool same = own == nullptr || access == nullptr
                          ? own == access
                          : own->AclSize == access->AclSize && memcmp(own, access, own->AclSize) == 0;
    LocalFree(security);
    return same;
}

// Writes a new file in the open folder `folder` and renames it over `name`
// there by its handle, so that `name` is either untouched or complete and
// nothing outside the folder is touched. With `leaveLinks`, a reparse point
// at `name` is left alone; anything there but a file on disk always is. An
// existing file's attributes and access list are kept.
bool placeIn(HANDLE folder, const std::wstring &name, bool leaveLinks, const void *data, size_t bytes,
             std::string &error) {
    Kept kept;
    HANDLE existing;
    NTSTATUS status = openIn(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, existing);
    if (status == kAccessDenied)
        status = openIn(folder, name, FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, existing);
    const bool exists = status >= 0;
    if (!exists && status != kNameNotFound && status != kNoSuchFile) {
        error = statusText(status);
        return false;
    }
    if (exists) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        const bool known =
            GetFileInformationByHandleEx(existing, FileAttributeTagInfo, &tag, sizeof tag) != 0;
        const DWORD type = GetFileType(existing);
        if (known && !(tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            keepAccessList(existing, kept);
        CloseHandle(existing);
        if (!known)
            error = lastErrorText();
        else if (leaveLinks && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            error = "is a symbolic link; left alone";
        else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            error = "is a folder";
        else if (type != FILE_TYPE_DISK)
            error = "exists and is not a regular file; left alone";
        else if (tag.FileAttributes & FILE_ATTRIBUTE_READONLY)
            error = lastErrorText(ERROR_ACCESS_DENIED); // a rename would replace what a write may not touch
        if (!error.empty())
            return false;
        kept.attributes = tag.FileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }

    std::list<HANDLE>::iterator entry;
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<std::mutex> lock(temporariesLock);
        if (dying) {
            error = "interrupted";
            return false;
        }
        // No sharing while it is written: nothing else opens, renames or
        // removes it meanwhile.
        for (int tries = 0; handle == INVALID_HANDLE_VALUE && tries < 64; tries++) {
            status = openIn(folder, temporaryName(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                            FILE_CREATE, FILE_NON_DIRECTORY_FILE, handle);
            if (status >= 0)
                entry = temporaries.insert(temporaries.end(), handle);
            else if (status != kNameCollision)
                break;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            error = statusText(status);
            return false;
        }
    }
    // The old file's access list where it differs from the one the new file
    // took from its folder (set by hand, say), as well as the system allows,
    // as POSIX keeps an owner.
    if (kept.security && !sameAccessList(handle, kept.access))
        (void)SetSecurityInfo(handle, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION |
                                  (kept.protectedAccess ? PROTECTED_DACL_SECURITY_INFORMATION
                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION),
                              nullptr, nullptr, kept.access, nullptr);
    DWORD failure = writeAll(handle, data, bytes);
    if (failure == NO_ERROR && kept.attributes) {
        FILE_BASIC_INFO basic{}; // times of 0 are left as they are
        basic.FileAttributes = kept.attributes;
        if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
            failure = GetLastError();
    }
    std::lock_guard<std::mutex> lock(temporariesLock);
    if (dying) {
        error = "interrupted";
        return false; // the handler has marked it; it goes as the process ends
    }
    if (failure == NO_ERROR) {
        status = renameInto(handle, folder, name);
        if (status >= 0) {
            temporaries.erase(entry);
            if (!CloseHandle(handle)) {
                error = lastErrorText();
                return false;
            }
            return true;
        }
        error = statusText(status);
    } else {
        error = lastErrorText(failure);
    }
    discard(handle);
    CloseHandle(handle);
    temporaries.erase(entry);
    return false;
}

// The folder `path` names, opened by that name (links followed) and held
// as placeIn needs it.
HANDLE openFolder(const std::wstring &path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

struct Handle {
    HANDLE value;
    explicit Handle(HANDLE handle) : value(handle) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr)
            CloseHandle(value);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

// Writes a file at the path `given`, which goes through no link but perhaps
// in its last part, by the folder it names.
bool replaceAt(const std::wstring &given, const void *data, size_t bytes, std::string &error) {
    // In full, so that a name relative to a drive's current folder ("C:x.png")
    // splits into a folder and a plain name.
    const std::wstring target = fullPath(given);
    size_t slash = target.find_last_of(L"\\/");
    std::wstring folderPath = slash == std::wstring::npos ? L"." : target.substr(0, slash);
    if (folderPath.empty() || folderPath.back() == L':')
        folderPath += L'\\'; // "C:" alone is the current folder of C:, not its root
    Handle folder(openFolder(folderPath));
    if (folder.value == INVALID_HANDLE_VALUE) {
        error = lastErrorText();
        return false;
    }
    return placeIn(folder.value, slash == std::wstring::npos ? target : target.substr(slash + 1), false, data,
                   bytes, error);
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
            return replaceAt(name, data, bytes, error);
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
    return replaceAt(target, data, bytes, error);
}

void guardTemporaries() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

namespace {

// Whether the entry `name` of the open folder `parent` is the folder
// `child` was opened on, and no link. Where the system follows a link even
// when told not to (wine follows POSIX links; a Windows reparse point is
// caught by the handle already), the folder's own entry still shows it: as
// a reparse point, or as another file than the one opened. Each handle
// takes one such question only, as the system keeps the first name asked.
bool isEntryOf(HANDLE parent, const std::wstring &name, HANDLE child) {
    if (!native().queryDirectoryFile)
        return true; // the handle's own check stands alone
    alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + sizeof(wchar_t) * 2 * MAX_PATH];
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK status;
    const NTSTATUS listed =
        native().queryDirectoryFile(parent, nullptr, nullptr, nullptr, &status, buffer, sizeof buffer,
                                    FileIdBothDirectoryInformation, TRUE, &text, TRUE);
    if (listed == kInvalidInfoClass || listed == kNotSupported)
        return true; // a file system that lists no ids: the handle's own check stands alone
    if (listed < 0)
        return false;
    const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer);
    if (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ||
        !(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    BY_HANDLE_FILE_INFORMATION opened;
    if (!GetFileInformationByHandle(child, &opened))
        return false;
    const uint64_t openedId = uint64_t{opened.nFileIndexHigh} << 32 | opened.nFileIndexLow;
    const uint64_t listedId = static_cast<uint64_t>(entry->FileId.QuadPart);
    // Some file systems list no id, or none that fits in 64 bits (as -1).
    return listedId == 0 || listedId == ~uint64_t{0} || openedId == 0 || listedId == openedId;
}

// Opens, making it when missing, the folder `name` in the open folder
// `parent`, never through a link. Held without delete sharing until the
// picture is in place, it cannot be renamed away meanwhile.
NTSTATUS openFolderIn(HANDLE parent, const std::wstring &name, HANDLE &folder) {
    NTSTATUS status = openIn(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF, FILE_DIRECTORY_FILE, folder);
    if (status < 0)
        return status;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !isEntryOf(parent, name, folder)) {
        CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
        return kNotADirectory;
    }
    return status;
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
    // The folder the user named is theirs, links and all; below it, each
    // folder is opened from its parent, and a folder or a file that is a
    // reparse point (a link, a junction) is never entered or replaced.
    HeldFolders held;
    std::string shown = top;
    HANDLE folder = openFolder(wide(top));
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
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
            error = "'" + relative + "' names no file";
            return false;
        }
        shown += "\\" + part;
        if (slash == std::string::npos)
            break;
        NTSTATUS status = openFolderIn(folder, wide(part), folder);
        if (status < 0) {
            error =
                "cannot make the folder " + shown + ": " +
                (status == kNotADirectory ? std::string("exists and is not a folder") : statusText(status));
            return false;
        }
        held.handles.push_back(folder);
    }
    if (!placeIn(folder, wide(relative.substr(start)), true, data, bytes, error)) {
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
    HMODULE library = LoadLibraryExW(fullPath(wide(path)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
