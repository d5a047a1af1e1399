// SPDX-License-Identifier: MIT
// libFuzzer entry over the container layer, as a host drives it: each input
// is one file, opened as a container (copied, and read in place), and (cut
// in two at a point its first byte chooses) as an AppleDouble header with
// the file beside it. Every entry's data fork is read whole, so that ASan
// sees any view that runs past what is there, and examined by mpfExamine as a
// host picks its pictures. Every safe path is held to what a host relies
// on: relative, no empty, "." or ".." component, no ':' or '\', distinct
// under case folding. Then the outputs are written as a host writes them,
// into a scratch folder (folders made one by one, files created new,
// never through a link), and the folder is walked: nothing may lie outside
// it, no two entries may share a file, and every entry has its own.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "macpaint_finder.h"

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

/* Past this many entries an input is checked but not written: the walk of
 * the scratch folder is what is slow, and the naming is checked either way. */
constexpr uint32_t kMostWritten = 512;

/* A private folder made once; each run writes into its "out" and empties it. */
const std::string &privateRoot() {
    /* Kept for the life of the process: the folders go at exit. */
    static const std::string *const root = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/fuzz_containers.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        require(mkdtemp(name.data()) != nullptr);
        return new std::string(name.data());
    }();
    static const int removed = std::atexit([] {
        (void)rmdir((*root + "/out").c_str());
        (void)rmdir(root->c_str());
    });
    (void)removed;
    return *root;
}

/* Removes what lies under the folder `fd`, links as links; counts the
 * regular files, and aborts on anything else but folders. */
uint32_t emptyFolder(int fd) {
    uint32_t files = 0;
    DIR *dir = fdopendir(dup(fd));
    require(dir != nullptr);
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(dir);
    for (const std::string &name : names) {
        struct stat st {};
        require(fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            require(sub >= 0);
            files += emptyFolder(sub);
            close(sub);
            require(unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0);
        } else {
            require(S_ISREG(st.st_mode)); // no link, no device: only what was written
            ++files;
            require(unlinkat(fd, name.c_str(), 0) == 0);
        }
    }
    return files;
}

/* Writes `path` under the folder `top` as a host must: each folder opened
 * below its parent, never through a link, the file created new. Creating
 * it where one already is means two entries share a file. */
void writeBeneath(int top, const std::string &path, const uint8_t *bytes, size_t count) {
    int at = dup(top);
    require(at >= 0);
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = path.substr(start, slash - start);
        if (mkdirat(at, part.c_str(), 0700) != 0)
            require(errno == EEXIST);
        const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        require(next >= 0); // a file of that name would be a folder and a file at once
        close(at);
        at = next;
    }
    const std::string name = path.substr(start);
    const int out = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    require(out >= 0);
    const size_t some = count < 64 ? count : 64; // enough to tell the files apart
    require(write(out, bytes, some) == static_cast<ssize_t>(some));
    close(out);
    close(at);
}

void checkContainer(MpfContainer *c) {
    require(c != nullptr);
    mpfSetSafePathSuffix(c, ".png");
    std::set<std::string> seen;
    volatile uint8_t sink = 0;
    const uint32_t count = mpfEntryCount(c);
    for (uint32_t i = 0; i < count; ++i) {
        const MpfEntry *e = mpfEntryAt(c, i);
        for (uint64_t b = 0; b < e->dataForkBytes; ++b)
            sink = sink ^ e->dataFork[b];
        for (uint32_t k = 0; k < e->componentCount; ++k)
            require(e->components[k] != nullptr);
        require(e->lost == 0 || e->problems != 0);
        if (i < 64) {
            /* The examination a host makes of each entry. */
            MpfExamination *examination = mpfExamine(e->dataFork, e->dataForkBytes, 0);
            require(examination != nullptr);
            sink = sink ^ static_cast<uint8_t>(mpfAnswerOf(examination)->answer);
            require(mpfDescribe(examination) != nullptr);
            mpfEndExamination(examination);
        }
        const std::string path = mpfSafePath(c, i);
        require(!path.empty() && path[0] != '/' && path.size() <= 250);
        std::string folded;
        for (const char ch : path)
            folded += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
        require(seen.insert(folded).second);
        size_t start = 0;
        for (;;) {
            const size_t end = path.find('/', start);
            const std::string part =
                path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            require(!part.empty() && part != "." && part != ".." && part.back() != '.' && part.back() != ' ');
            require(part.find(':') == std::string::npos && part.find('\\') == std::string::npos);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    if (count > 0 && count <= kMostWritten) {
        const std::string &root = privateRoot();
        const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        require(rootFd >= 0);
        if (mkdirat(rootFd, "out", 0700) != 0)
            require(errno == EEXIST);
        const int top = openat(rootFd, "out", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        require(top >= 0);
        for (uint32_t i = 0; i < count; ++i) {
            const MpfEntry *e = mpfEntryAt(c, i);
            writeBeneath(top, mpfSafePath(c, i), e->dataFork, static_cast<size_t>(e->dataForkBytes));
        }
        /* Every entry has a file of its own in the folder, and nothing was
         * made beside it. */
        require(emptyFolder(top) == count);
        close(top);
        DIR *dir = opendir(root.c_str());
        require(dir != nullptr);
        uint32_t beside = 0;
        while (const dirent *d = readdir(dir))
            if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0 &&
                std::strcmp(d->d_name, "out") != 0)
                ++beside;
        closedir(dir);
        require(beside == 0);
        close(rootFd);
    }
    for (uint32_t i = 0; i < mpfContainerMessageCount(c); ++i)
        require(mpfContainerMessage(c, i) != nullptr);
    /* The code and the text name the same thing: both none, or both some. */
    const uint32_t code = mpfContainerKindCode(c);
    require(code <= MPF_CONTAINER_DOS_ORDER &&
            (code == MPF_CONTAINER_NONE) == (mpfContainerKind(c)[0] == '\0'));
    /* A limit that bound is said. */
    require(mpfContainerLeftOut(c) == 0 || mpfContainerMessageCount(c) > 0);
    mpfCloseContainer(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    checkContainer(mpfOpenContainer(data, size));
    /* In place, the bytes as a mapped file gives them: ASan holds the
     * readers to the input's own bounds. */
    std::vector<uint8_t> exact(data, data + size);
    checkContainer(mpfOpenContainerInPlace(exact.data(), exact.size()));
    if (size > 1) {
        const size_t cut = 1 + static_cast<size_t>(data[0]) * (size - 1) / 256;
        checkContainer(mpfOpenAppleDouble(data + 1, cut - 1, data + cut, size - cut, "beside"));
    }
    return 0;
}
