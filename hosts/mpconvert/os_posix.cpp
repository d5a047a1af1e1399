// SPDX-License-Identifier: MIT
// The sample host's system services on Linux and other POSIX systems.
#include "os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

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

// Mixed into temporary names where the system gives no random bytes.
std::atomic<unsigned> temporaryCount{0};

bool fail(std::string &error, const std::string &text) {
    error = text;
    return false;
}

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

std::string nameOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries being written, so that a fatal signal can remove them: a
// thread of its own takes the signals, and while it cleans up no writer can
// make a temporary or rename one into place.
struct Temporary {
    int folder;
    std::string name;
};
std::mutex temporariesLock;
std::list<Temporary> temporaries;
bool dying = false;

void guardSignals() {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&fatal, signal);
    for (;;) {
        int caught = 0;
        if (::sigwait(&fatal, &caught) != 0)
            continue;
        std::lock_guard<std::mutex> lock(temporariesLock); // held until the end: nothing more is made
        dying = true;
        for (const Temporary &t : temporaries)
            ::unlinkat(t.folder, t.name.c_str(), 0);
        // Ended by the signal itself, as the caller of a killed program expects.
        (void)::signal(caught, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, caught);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        (void)::raise(caught);
        ::_exit(128 + caught);
    }
}

// A name that no run is likely to have left, so that a leftover never
// blocks a later run; short, so that it fits wherever the final name fits.
std::string temporaryName() {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
        random = (static_cast<uint64_t>(::getpid()) << 32) ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(temporaryCount.fetch_add(1)) << 48);
    char name[32];
    (void)snprintf(name, sizeof name, ".mpc%012" PRIx64, random & 0xffffffffffffu);
    return name;
}

// Writes a new file in the open folder `folder` and renames it over `name`
// there, so that `name` is either untouched or complete. `old`, when `name`
// exists, gives the mode and owner to keep.
bool replaceIn(int folder, const std::string &name, const struct stat *old, const void *data, size_t bytes,
               std::string &error) {
    std::list<Temporary>::iterator entry;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(temporariesLock);
        if (dying)
            return fail(error, "interrupted");
        for (int tries = 0; fd < 0 && tries < 64; tries++) {
            std::string temporary = temporaryName();
            fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          old ? 0600 : 0666);
            if (fd >= 0)
                entry = temporaries.insert(temporaries.end(), Temporary{folder, temporary});
            else if (errno != EEXIST)
                break;
        }
        if (fd < 0)
            return fail(error, errnoText(errno));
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
    std::lock_guard<std::mutex> lock(temporariesLock);
    if (dying)
        return fail(error, "interrupted");
    // renameat replaces what is at `name`, a link included, and never follows it.
    if (written && ::renameat(folder, entry->name.c_str(), folder, name.c_str()) == 0) {
        temporaries.erase(entry);
        return true;
    }
    error = errnoText(written ? errno : writeError);
    ::unlinkat(folder, entry->name.c_str(), 0);
    temporaries.erase(entry);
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

// Replaces the regular file, or makes the new one, `name` in the open folder
// `folder`; anything else there (a link, a folder, a device) is left alone.
bool placeIn(int folder, const std::string &name, const void *data, size_t bytes, std::string &error) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fail(error, errnoText(errno));
        return replaceIn(folder, name, nullptr, data, bytes, error);
    }
    if (S_ISLNK(info.st_mode))
        return fail(error, "is a symbolic link; left alone");
    if (S_ISDIR(info.st_mode))
        return fail(error, errnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        return fail(error, "exists and is not a regular file; left alone");
    // A rename would replace a file that a plain write may not touch.
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(error, errnoText(errno));
    return replaceIn(folder, name, &info, data, bytes, error);
}

// Opens, and with `make` makes, the folder `name` in the open folder
// `parent`, never through a link.
int openFolderIn(int parent, const std::string &name, bool make, std::string &error) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error = "'" + name + "' is no plain folder name";
        return -1;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errnoText(errno);
            return -1;
        }
        fd = ::openat(parent, name.c_str(), flags);
    }
    if (fd < 0)
        error = errno == ELOOP || errno == ENOTDIR ? "exists and is not a folder" : errnoText(errno);
    return fd;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

} // namespace

void guardTemporaries() {
    // A file-size limit makes write() fail, which the writer cleans up after,
    // rather than killing the process with a temporary left.
    (void)::signal(SIGXFSZ, SIG_IGN);
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&fatal, signal);
    // Blocked here, before any other thread starts, so that every thread
    // inherits the mask and only the guard takes them.
    ::pthread_sigmask(SIG_BLOCK, &fatal, nullptr);
    std::thread(guardSignals).detach();
}

bool writeOutput(const std::string &path, const void *data, size_t bytes, std::string &error) {
    // What the path ends at, as the kernel resolves it: /dev/stdout and the
    // like name a pipe or a device through links that only the kernel follows.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return writeThrough(path, data, bytes, error);
    std::string target;
    if (!followLinks(path, target, error))
        return false;
    // The folder opened once, the file named relative to it: the temporary's
    // path is then as short as the final name, whatever the folder's length.
    Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(error, errnoText(errno));
    const std::string name = nameOf(target);
    if (name.empty())
        return fail(error, errnoText(EISDIR));
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
        return writeThrough(target, data, bytes, error);
    return placeIn(folder.get(), name, data, bytes, error);
}

bool writeBeneath(const std::string &top, const std::string &relative, const void *data, size_t bytes,
                  std::string &error) {
    // The folder the user named is theirs, links and all; nothing below it is followed.
    Descriptor folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(error, top + ": " + errnoText(errno));
    // Paths in messages as the user would write them: "disk/Art", not "./disk/Art".
    std::string shown = top == "." ? "" : top;
    auto join = [&shown](const std::string &part) {
        if (!shown.empty() && shown.back() != '/')
            shown += '/';
        shown += part;
    };
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = relative.substr(start, slash - start);
        join(part);
        int next = openFolderIn(folder.get(), part, true, error);
        if (next < 0)
            return fail(error,
                        std::string("cannot make the folder ").append(shown).append(": ").append(error));
        folder.reset(next);
    }
    const std::string name = relative.substr(start);
    if (name.empty() || name == "." || name == "..")
        return fail(error, "'" + relative + "' names no file");
    if (placeIn(folder.get(), name, data, bytes, error))
        return true;
    join(name);
    return fail(error, "cannot write " + shown + ": " + error);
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

namespace {

// The rest of the stream `fd`, after `first` and `tail`, into a new
// temporary in the temporary folder, guarded as the outputs' temporaries are.
bool spoolRest(int fd, const std::vector<uint8_t> &first, const std::vector<uint8_t> &tail,
               StreamSpool &spool, std::string &error) {
    const char *tmp = ::getenv("TMPDIR");
    std::string folderName = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    int folder = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(error, "cannot open the temporary folder " + folderName + ": " + errnoText(errno));
    int out = -1;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(temporariesLock);
        for (int tries = 0; out < 0 && tries < 64; tries++) {
            name = temporaryName();
            out = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out >= 0)
                temporaries.push_back(Temporary{folder, name});
            else if (errno != EEXIST)
                break;
        }
    }
    if (out < 0) {
        error = "cannot make a temporary file in " + folderName + ": " + errnoText(errno);
        ::close(folder);
        return false;
    }
    spool.path = folderName + "/" + name;
    uint64_t total = first.size() + tail.size();
    bool ok = total <= spool.mostBytes && writeAll(out, first.data(), first.size()) &&
              writeAll(out, tail.data(), tail.size());
    uint8_t chunk[65536];
    while (ok && total <= spool.mostBytes) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errnoText(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<uint64_t>(got);
        ok = total <= spool.mostBytes && writeAll(out, chunk, static_cast<size_t>(got));
        if (!ok && total <= spool.mostBytes)
            error = "cannot write the temporary file: " + errnoText(errno);
    }
    if (::close(out) != 0 && ok) {
        error = "cannot write the temporary file: " + errnoText(errno);
        ok = false;
    }
    if (total > spool.mostBytes)
        error = "a container on a stream is spooled up to " + std::to_string(spool.mostBytes >> 20) +
                " MiB, and this one is larger (give it as a file)";
    if (!ok) {
        removeSpool(spool.path);
        spool.path.clear();
    }
    return ok;
}

} // namespace

void removeSpool(const std::string &path) {
    std::lock_guard<std::mutex> lock(temporariesLock);
    for (auto t = temporaries.begin(); t != temporaries.end(); ++t) {
        std::string name = nameOf(path);
        if (t->name == name && path.size() > name.size()) {
            ::unlinkat(t->folder, t->name.c_str(), 0);
            ::close(t->folder);
            temporaries.erase(t);
            return;
        }
    }
}

bool readStream(const std::string &path, size_t mostBytes, std::vector<uint8_t> &bytes, bool &more,
                std::string &error, StreamSpool *spool) {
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
    std::vector<uint8_t> tail; // what was read past mostBytes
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
            tail.assign(chunk + kept, chunk + got);
            break;
        }
    }
    if (ok && spool != nullptr && spool->wanted != nullptr && spool->wanted(bytes, more))
        ok = spoolRest(fd, bytes, tail, *spool, error);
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
