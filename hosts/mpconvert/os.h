/* SPDX-License-Identifier: MIT */
// The few operating system services the sample host needs, one file per
// system (os_posix.cpp, os_win.cpp). Paths are UTF-8 on both.
#ifndef MPCONVERT_OS_H
#define MPCONVERT_OS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The program's arguments as UTF-8, argv[0] included.
std::vector<std::string> utf8Arguments(int argc, char **argv);

// An input file opened for reading; null and a message when it cannot be.
struct InputFile;
InputFile *openInput(const std::string &path, std::string &error);
void closeInput(InputFile *file);
uint64_t inputBytes(const InputFile *file);
// Reads up to `count` bytes from the current position; fewer only at the end
// of the file or on a read error, which sets `failed`.
uint32_t readInput(InputFile *file, void *buffer, uint32_t count, bool &failed);
bool seekInput(InputFile *file, uint64_t offset);

// Writes the picture to `path` as a user expects of an output: a device or a
// FIFO is written through, as it stands; a regular file (through any symbolic
// links, in the folder of the file they name) is replaced by a complete new
// file renamed over it, which keeps the old one's mode and, where the system
// allows, its owner. An existing file that this process may not write is left
// alone. False, with a message, and nothing changed or left behind, when a
// step fails before the rename.
// The temporary is made in the folder opened once, under a short random name,
// and is removed on a write error, a full disk, a file-size limit, and on
// SIGINT, SIGTERM or SIGHUP.
bool writeOutput(const std::string &path, const void *data, size_t bytes, std::string &error);

// Writes the picture to `relative` ('/' between its parts, each a plain name)
// under the folder `top`. `top` is the user's and is opened as named; every
// folder below it is opened from its parent and never through a link, made
// when missing, and the file itself is made beside its final name and renamed
// into place: a link, or a folder swapped for one, is never followed, so that
// nothing is written outside `top`. A final name that is not a regular file
// is left alone. False, with a message naming the path, when a step fails.
bool writeBeneath(const std::string &top, const std::string &relative, const void *data, size_t bytes,
                  std::string &error);

// Called once, first, before any thread starts: from then on a fatal signal
// (SIGINT, SIGTERM, SIGHUP) removes the temporaries being written before the
// process ends by it, and a file-size limit fails a write rather than the run.
void guardTemporaries();

// Whether two paths name the same existing file, and whether one is a file
// or a folder.
bool sameFile(const std::string &a, const std::string &b);
bool isFile(const std::string &path);
// What tells one existing file from every other (its device and inode), or ""
// where the system gives none or the path names nothing.
std::string fileKey(const std::string &path);
bool isFolder(const std::string &path);

// Standard input read to its end, in binary. False, with a message, on a read
// error or when it holds more than `mostBytes`.
bool readStandardInput(std::vector<uint8_t> &bytes, size_t mostBytes, std::string &error);
// Whether `path` names a named pipe or a socket (a process substitution's
// /dev/fd/N is a pipe): such an input is read as a stream, never waited on
// at its opening.
bool isStream(const std::string &path);
// How long a named pipe is waited on for a writer to open it.
constexpr int kStreamWaitSeconds = 10;
// At most `mostBytes` of the stream `path` (- for standard input), in binary;
// `more` says whether more followed. A named pipe is opened without blocking
// and checked to be one before it is read; no writer within
// kStreamWaitSeconds is an error, and a writer that is there (a process
// substitution's) is waited for as long as it takes. False, with a message,
// on an error.
// With `spool`, a stream whose first bytes `spool->wanted` accepts is read
// on to its end into a temporary file (whose path it sets), up to
// `spool->mostBytes`: past that it is an error, and nothing is left behind.
struct StreamSpool {
    bool (*wanted)(const std::vector<uint8_t> &firstBytes, bool more) = nullptr;
    uint64_t mostBytes = 0;
    std::string path; // set: the whole stream is there, until removeSpool
};
bool readStream(const std::string &path, size_t mostBytes, std::vector<uint8_t> &bytes, bool &more,
                std::string &error, StreamSpool *spool = nullptr);
// Removes a spooled stream's temporary file (it is removed on a fatal signal too).
void removeSpool(const std::string &path);
// Whether the output `path` is standard output under another name
// (/dev/stdout, /dev/fd/1, or a pipe or device that fd 1 is): such a path is
// written through standard output, as -o - is.
bool isStandardOutput(const std::string &path);
// Writes all of `bytes` to standard output, in binary.
bool writeStandardOutput(const void *data, size_t bytes, std::string &error);

// Run-time linking. The library handle is null, with a message, on failure.
void *loadLibrary(const std::string &path, std::string &error);
void *findSymbol(void *library, const char *name);
// A symbol of the library `baseName` that `library` itself linked against.
void *findSymbolOfDependency(void *library, const char *baseName, const char *name);

extern const char *const kModuleFileName;  // the module's file name on this system
extern const char *const kOptlibFileName;  // the host's option library
extern const char *const kHostkitFileName; // the host's core library
extern const char *const kLibraryFolder;   // where an install puts libraries: "lib" or "bin"
extern const char kPathSeparator;

// Folder of the running program, without a trailing separator.
std::string programFolder();

bool stderrIsTerminal();
bool stdoutIsTerminal();

} // namespace os

#endif
