// SPDX-License-Identifier: MIT
// The sample host's system services on Linux and other POSIX systems.
#include "os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace os {

const char *const kModuleFileName = "libmacpaint.so";
const char *const kOptlibFileName = "liboptlib.so";
const char *const kHostkitFileName = "libhostkit.so";
const char *const kLibraryFolder = "lib";
const char kPathSeparator = '/';

namespace {

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

// Temporary names must differ between the threads of one run and between runs.
std::atomic<unsigned> temporaryCount{0};

bool writeAll(int fd, const void *data, size_t bytes) {
    const char *next = static_cast<const char *>(data);
    while (bytes > 0) {
        ssize_t written = ::write(fd, next, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::vector<std::string> utf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

struct InputFile {
    int fd;
    uint64_t bytes;
};

InputFile *openInput(const std::string &path, std::string &error) {
    // Not blocking, so that a named pipe put where a file was checked is
    // refused below, not waited on; a regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        error = errnoText(errno);
    else if (S_ISDIR(info.st_mode))
        error = "is a directory";
    else if (!S_ISREG(info.st_mode))
        error = "not a regular file";
    else
        return new InputFile{fd, static_cast<uint64_t>(info.st_size)};
    ::close(fd);
    return nullptr;
}

void closeInput(InputFile *file) {
    if (file)
        ::close(file->fd);
    delete file;
}

uint64_t inputBytes(const InputFile *file) {
    return file->bytes;
}

uint32_t readInput(InputFile *file, void *buffer, uint32_t count, bool &failed) {
    uint32_t delivered = 0;
    while (delivered < count) {
        ssize_t got = ::read(file->fd, static_cast<char *>(buffer) + delivered, count - delivered);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        delivered += static_cast<uint32_t>(got);
    }
    return delivered;
}

bool seekInput(InputFile *file, uint64_t offset) {
    return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

namespace {

// The folder part of `path`, "." when it has none.
std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through symbolic links to the name they end at, which need
// not exist yet (a dangling link is written through, as the shell does).
bool followLinks(std::string path, std::string &target, std::string &error) {
    constexpr int kMostLinks = 40; // as the kernel's own limit, so that a loop ends
    for (int links = 0; links < kMostLinks; links++) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = path;
            return true;
        }
        std::string named(4096, '\0');
        ssize_t length = ::readlink(path.c_str(), &named[0], named.size());
        if (length < 0) {
            error = errnoText(errno);
            return false;
        }
        named.resize(static_cast<size_t>(length));
        if (named[0] != '/')
            named = folderOf(path).append("/").append(named);
        path = named;
    }
    error = errnoText(ELOOP);
    return false;
}

// Writes all of `data` to what `path` names, which is not a regular file: a
// device or a FIFO takes the bytes as they come, with nothing made beside it.
bool writeThrough(const std::string &path, const void *data, size_t bytes, std::string &error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    struct stat info;
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        error = "became a regular file while being opened"; // writing in place could leave it half-written
    else if (!(written = writeAll(fd, data, bytes)))
        error = errnoText(errno);
    if (::close(fd) != 0 && written) {
        written = false;
        error = errnoText(errno);
    }
    return written;
}

// Writes a new file beside `path` and renames it over `path`, so that `path`
// is either untouched or complete. `old`, when `path` exists, gives the mode
// and owner to keep.
bool replaceFile(const std::string &path, const struct stat *old, const void *data, size_t bytes,
                 std::string &error) {
    std::string temporary = folderOf(path) + "/.mpconvert.tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(temporaryCount.fetch_add(1, std::memory_order_relaxed));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    bool written = true;
    int writeError = 0;
    if (old) {
        // The owner first: changing it may clear the set-id bits that the mode then restores.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1),
                            old->st_gid); // the group alone, where we belong to it
        if (::fchmod(fd, old->st_mode & 07777) != 0) {
            written = false;
            writeError = errno;
        }
    }
    if (written && !writeAll(fd, data, bytes)) {
        written = false;
        writeError = errno;
    }
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    error = errnoText(written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

bool writeOutput(const std::string &path, const void *data, size_t bytes, std::string &error) {
    std::string target;
    if (!followLinks(path, target, error))
        return false;
    struct stat info;
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = errnoText(errno);
            return false;
        }
        return replaceFile(target, nullptr, data, bytes, error);
    }
    if (S_ISDIR(info.st_mode)) {
        error = errnoText(EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode))
        return writeThrough(target, data, bytes, error);
    // A rename would replace a file that a plain write may not touch.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = errnoText(errno);
        return false;
    }
    return replaceFile(target, &info, data, bytes, error);
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat infoA, infoB;
    return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

bool isFile(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string fileKey(const std::string &path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return "";
    return std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" +
           std::to_string(static_cast<uint64_t>(info.st_ino));
}

bool isFolder(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool readStandardInput(std::vector<uint8_t> &bytes, size_t mostBytes, std::string &error) {
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errnoText(errno);
            return false;
        }
        if (got == 0)
            return true;
        if (bytes.size() + static_cast<size_t>(got) > mostBytes) {
            error = "more than " + std::to_string(mostBytes) + " bytes";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

bool isStream(const std::string &path) {
    struct stat info;
    return path != "-" && ::stat(path.c_str(), &info) == 0 &&
           (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool readStream(const std::string &path, size_t mostBytes, std::vector<uint8_t> &bytes, bool &more,
                std::string &error) {
    bytes.clear();
    more = false;
    int fd = 0;
    if (path != "-") {
        // Not blocking: opening a named pipe with no writer would wait for one.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errnoText(errno);
            return false;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
            error = "no longer a pipe";
            ::close(fd);
            return false;
        }
    }
    uint8_t chunk[65536];
    bool ok = true;
    // A named pipe is read without blocking until it shows a writer: bytes,
    // or "none yet" from a writer that holds it open (a process
    // substitution's, however slow). Then it blocks as any read does.
    bool waiting = fd != 0, hungUp = false;
    constexpr int kPollMs = 100;
    int waitedMs = 0;
    for (;;) {
        size_t want = std::min(sizeof chunk, mostBytes + 1 - bytes.size());
        ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (waiting && (got > 0 || (got < 0 && errno == EAGAIN))) {
            (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            waiting = false;
            if (got < 0)
                continue;
        }
        if (waiting && got == 0) {
            // No writer yet, or one that came and went. Until one comes, poll
            // says nothing; a writer that opens and writes nothing yet shows
            // in the next read.
            if (hungUp)
                break; // the end, with what came
            if (waitedMs >= kStreamWaitSeconds * 1000) {
                error = "no writer came within " + std::to_string(kStreamWaitSeconds) + " s";
                ok = false;
                break;
            }
            struct pollfd writer = {fd, POLLIN, 0};
            int ready = ::poll(&writer, 1, kPollMs);
            if (ready < 0 && errno != EINTR) {
                error = errnoText(errno);
                ok = false;
                break;
            }
            hungUp = ready > 0 && (writer.revents & POLLHUP) != 0;
            waitedMs += ready == 0 ? kPollMs : 0;
            continue;
        }
        if (got < 0) {
            error = errnoText(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        size_t kept = std::min(static_cast<size_t>(got), mostBytes - bytes.size());
        bytes.insert(bytes.end(), chunk, chunk + kept);
        if (kept < static_cast<size_t>(got)) {
            more = true; // the rest is left unread
            break;
        }
    }
    if (fd != 0)
        ::close(fd);
    return ok;
}

bool isStandardOutput(const std::string &path) {
    struct stat named, out;
    if (::stat(path.c_str(), &named) != 0 || ::fstat(1, &out) != 0 || named.st_dev != out.st_dev ||
        named.st_ino != out.st_ino)
        return false;
    // A regular file that standard output also writes to is still replaced
    // whole by its name, unless the name is one of the system's for fd 1.
    return !S_ISREG(named.st_mode) || path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0;
}

bool writeStandardOutput(const void *data, size_t bytes, std::string &error) {
    if (writeAll(1, data, bytes))
        return true;
    error = errnoText(errno);
    return false;
}

void *loadLibrary(const std::string &path, std::string &error) {
    // A path without a slash would be searched for; the host names its module.
    std::string named = path.find('/') == std::string::npos ? "./" + path : path;
    void *library = ::dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *text = ::dlerror();
        error = text ? text : "unknown error";
    }
    return library;
}

void *findSymbol(void *library, const char *name) {
    return ::dlsym(library, name);
}

// dlsym on a library handle also searches the libraries it was linked with.
void *findSymbolOfDependency(void *library, const char *, const char *name) {
    return ::dlsym(library, name);
}

std::string programFolder() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", &path[0], path.size());
    if (length <= 0)
        return ".";
    path.resize(static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool stderrIsTerminal() {
    return ::isatty(2) == 1;
}

bool stdoutIsTerminal() {
    return ::isatty(1) == 1;
}

} // namespace os
