// SPDX-License-Identifier: MIT
// The sample host's system services on Linux and other POSIX systems.
#include "os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

bool writeFileReplacing(const std::string &path, const void *data, size_t bytes, std::string &error) {
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(temporaryCount.fetch_add(1, std::memory_order_relaxed));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    bool written = writeAll(fd, data, bytes);
    int writeError = errno;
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

bool sameFile(const std::string &a, const std::string &b) {
    struct stat infoA, infoB;
    return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

bool isFile(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

} // namespace os
