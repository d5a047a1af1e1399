// SPDX-License-Identifier: MIT
// The container mode of mpconvert. The finder opens the container and maps
// every name inside to a safe path; this file decides which entries are
// pictures, drives the module over each as over a bare file, and writes the
// outputs under the folder, never through a link or onto anything but a
// regular file.
#include "containers.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "image_encoders.h"
#include "input.h"
#include "macpaint_finder.h"
#include "os.h"
#include "report.h"
#include "trace.h"

namespace {

// A volume image may be large (a CD's): it is mapped, not read, and the
// finder reads it in place, so that only what its readers touch is read in.
// Past this it is taken for a bare file.
constexpr uint64_t kContainerMostBytes = uint64_t{1} << 30;

namespace fs = std::filesystem;

// A regular file mapped read-only, or nothing (then `data` is null).
class MappedFile {
  public:
    explicit MappedFile(const std::string &path) {
#if defined(_WIN32)
        file_ = CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER size{};
        if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size) || size.QuadPart <= 0 ||
            static_cast<uint64_t>(size.QuadPart) > kContainerMostBytes)
            return;
        mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ == nullptr)
            return;
        data_ = static_cast<const uint8_t *>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
        size_ = data_ != nullptr ? static_cast<uint64_t>(size.QuadPart) : 0;
#else
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= kContainerMostBytes) {
            void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const uint8_t *>(p);
                size_ = static_cast<uint64_t>(st.st_size);
            }
        }
        (void)close(fd);
#endif
    }
    ~MappedFile() {
#if defined(_WIN32)
        if (data_ != nullptr)
            UnmapViewOfFile(data_);
        if (mapping_ != nullptr)
            CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
#else
        if (data_ != nullptr)
            (void)munmap(const_cast<uint8_t *>(data_), static_cast<size_t>(size_));
#endif
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    const uint8_t *data() const {
        return data_;
    }
    uint64_t size() const {
        return size_;
    }

  private:
    const uint8_t *data_ = nullptr;
    uint64_t size_ = 0;
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
#endif
};

struct ContainerClose {
    void operator()(MpfContainer *c) const { mpfCloseContainer(c); }
};
bool readWhole(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    Input input;
    if (!input.openFile(path, error))
        return false;
    if (input.bytes() > kContainerMostBytes) {
        error = "larger than " + std::to_string(kContainerMostBytes >> 30) + " GiB";
        return false;
    }
    bytes.resize(static_cast<size_t>(input.bytes()));
    for (uint64_t at = 0; at < bytes.size();) {
        bool failed = false;
        const uint64_t left = bytes.size() - at;
        const uint32_t want = left > (1u << 30) ? 1u << 30 : static_cast<uint32_t>(left);
        const uint32_t got = input.read(bytes.data() + at, want, failed);
        if (failed || got == 0) {
            error = "the input could not be read";
            return false;
        }
        at += got;
    }
    return true;
}

// A four-byte code as text, all four bytes as stored, escaped as names are.
std::string code(const char *four) {
    return escapedMacText(std::string(four, 4));
}

// The folder beside the container, named after it: "disk.image" -> "disk".
std::string defaultFolder(const std::string &path) {
    const fs::path p = fs::u8path(path);
    fs::path stem = p.parent_path() / p.stem();
    if (stem == p)
        stem = p.parent_path() / fs::u8path(p.filename().u8string() + "-pictures");
    return stem.u8string();
}

// A stream has no folder of its own: its pictures go into the current
// folder, under "stdin-pictures" for standard input and "NAME-pictures" for
// the pipe NAME (a process substitution's /dev/fd/63 gives "63-pictures").
std::string streamFolder(const std::string &name) {
    const std::string last = fs::u8path(name).filename().u8string();
    return (name == "-" || last.empty() ? std::string("stdin") : last) + "-pictures";
}

// What an entry is: a picture by its type, one by its content, or neither.
enum class Kind { NotPicture, ByType, ByContent };

Kind kindOf(const MpfEntry &entry, const MpfAnswer &answer) {
    if (entry.dataForkBytes == 0)
        return Kind::NotPicture; // an empty fork, whatever its type, holds no picture
    if (std::memcmp(entry.type, "PNTG", 4) == 0)
        return Kind::ByType;
    /* Whatever its type, data that the examination finds a whole picture. */
    const bool whole = answer.answer == MPF_ANSWER_PICTURE && answer.quality == MPF_QUALITY_WHOLE;
    return whole ? Kind::ByContent : Kind::NotPicture;
}

// One member as it was examined: what it is, and for a picture to convert
// the examination, which holds the bytes the module is handed.
struct Seen {
    bool examined = false; // false: not yet, or its examination was not kept
    Kind kind = Kind::NotPicture;
    bool lost = false;
    bool refusedByType = false;
    std::string refusedAs; // what the data fork is, for the refusal
    std::unique_ptr<MpfExamination, ExaminationEnd> examination;
};

// Examines one member as a file is examined, so that --list and conversion
// say the same. False when memory runs out.
bool see(const MpfEntry &entry, bool force, Seen &seen) {
    seen.examination.reset(mpfExamine(entry.dataFork, entry.dataForkBytes, 0));
    if (!seen.examination)
        return false;
    const MpfAnswer &answer = *mpfAnswerOf(seen.examination.get());
    const MpfFound *found = mpfPictureOf(seen.examination.get());
    seen.kind = found == nullptr ? Kind::NotPicture : kindOf(entry, answer);
    /* A picture by its type whose data the container no longer holds (a
     * volume cut short) is lost, not another file. */
    seen.lost = seen.kind == Kind::NotPicture && (entry.lost != 0 || entry.problems != 0) &&
                std::memcmp(entry.type, "PNTG", 4) == 0;
    seen.refusedByType = seen.kind == Kind::ByType && answer.answer != MPF_ANSWER_PICTURE && !force;
    if (seen.refusedByType)
        seen.refusedAs = mpfDescribe(seen.examination.get());
    seen.examined = true;
    return true;
}

// What an examination kept for conversion holds: the bytes the module can be
// handed, as stored and as found.
uint64_t keptBytes(const MpfExamination *examination) {
    const MpfFound *found = mpfPictureOf(examination);
    uint64_t stored = 0, asFound = 0;
    const uint8_t *s = mpfPresentedBytes(found, MPF_PRESENT_AS_STORED, &stored);
    const uint8_t *f = mpfPresentedBytes(found, MPF_PRESENT_AS_FOUND, &asFound);
    return 1024 + stored + (f != s ? asFound : 0);
}

} // namespace

// A container as the planning pass opened it. The container reads the bytes
// in place, so it is declared after them and closed first.
struct OpenedContainer {
    std::unique_ptr<MappedFile> mapped, besideMapped;
    std::vector<uint8_t> bytes; // a file that could not be mapped, read
    uint64_t finderCopies = 0;  // bytes the finder copied, having been handed them to keep
    std::unique_ptr<MpfContainer, ContainerClose> container;
    std::vector<Seen> seen; // each entry, once planned
};

void OpenedContainerEnd::operator()(OpenedContainer *opened) const {
    delete opened;
}

// What holding an opened container costs, roughly: the pages of its files
// that were read (the members' data forks and the volume's own records, at
// most the whole file), the finder's copies of members it gathered or
// decoded, and the examinations kept. The volume's records are taken as
// 128 KiB beside 4 KiB a file: an 800 KB HFS disk of one picture held adds
// about 230 KiB to the peak, of which its picture is two copies.
uint64_t heldBytes(const OpenedContainer &o) {
    const MpfContainer *c = o.container.get();
    auto inside = [](const std::unique_ptr<MappedFile> &m, const uint8_t *at) {
        return m && m->data() != nullptr && at >= m->data() && at < m->data() + m->size();
    };
    uint64_t forks = 0, copies = 0, kept = 0;
    for (uint32_t i = 0; i < mpfEntryCount(c); ++i) {
        const MpfEntry &entry = *mpfEntryAt(c, i);
        forks += entry.dataForkBytes;
        if (entry.dataForkBytes != 0 && !inside(o.mapped, entry.dataFork) &&
            !inside(o.besideMapped, entry.dataFork))
            copies += entry.dataForkBytes;
    }
    for (const Seen &seen : o.seen)
        kept += seen.examination ? keptBytes(seen.examination.get()) : 0;
    uint64_t mapped = (o.mapped ? o.mapped->size() : 0) + (o.besideMapped ? o.besideMapped->size() : 0);
    const uint64_t read = forks + uint64_t{mpfEntryCount(c)} * 4096 + (uint64_t{128} << 10);
    mapped = read < mapped ? read : mapped;
    return mapped + copies + kept + o.bytes.size() + o.finderCopies;
}

namespace {

struct Totals {
    uint32_t converted = 0, failed = 0, notPictures = 0, refused = 0, damaged = 0, resumeDiffers = 0;
};

// Converts one picture entry to `out`; false, with the reason, when it fails.
bool convertEntry(const Module &module, const std::string &shown, const MpfFound *found,
                  const ContainerSettings &settings, const OutputPlace &out, std::string &error,
                  std::string &resumeReport, bool &resumeDiffers) {
    uint64_t count = 0;
    const uint8_t *presented =
        mpfPresentedBytes(found, settings.asStored ? MPF_PRESENT_AS_STORED : MPF_PRESENT_AS_FOUND, &count);
    Input input;
    input.openBuffer(shown, presented, count);
    std::mutex unshared;
    Trace trace(settings.trace, settings.stdoutLock != nullptr ? settings.stdoutLock : &unshared,
                "[" + shown + "] ");
    const DocumentOutcome outcome = convertDocument(module, input, settings.document, trace);
    resumeReport = outcome.resumeReport;
    resumeDiffers = outcome.resumeDiffers;
    if (!outcome.converted) {
        error = outcome.error;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (settings.pbm)
        bytes = encodePbm(outcome.raster);
    else if (!encodePng(outcome.raster, bytes, error))
        return false;
    return writePicture(out, bytes.data(), bytes.size(), error);
}

// Opens the file `path` as a container into `opened`: Done, or why not
// (NotAContainer: a bare file; Failed: said, unless planning).
ContainerResult openContainer(const std::string &path, const ContainerSettings &settings,
                              const std::string &containerShown, HeldContainer &opened) {
    std::string error;
    if (!os::isFile(path))
        return ContainerResult::NotAContainer; // the file path says why it cannot be read
    HeldContainer o(new OpenedContainer);
    /* Mapped where the system can; read whole where it cannot (then the
     * finder keeps its own copy). The mapping outlives the container. */
    o->mapped = std::make_unique<MappedFile>(path);
    if (o->mapped->data() != nullptr) {
        o->container.reset(mpfOpenContainerInPlace(o->mapped->data(), o->mapped->size()));
    } else {
        o->mapped.reset();
        if (!readWhole(path, o->bytes, error))
            return ContainerResult::NotAContainer;
        o->container.reset(mpfOpenContainer(o->bytes.data(), o->bytes.size()));
        o->finderCopies = o->bytes.size();
    }
    if (!o->container) {
        (void)fprintf(stderr, "mpconvert: %s: out of memory\n", escapedName(containerShown).c_str());
        return ContainerResult::Failed;
    }
    if (mpfContainerKindCode(o->container.get()) == MPF_CONTAINER_APPLEDOUBLE) {
        /* "._NAME" describes NAME beside it, which holds the data fork. */
        o->container.reset();
        o->finderCopies = 0;
        const fs::path headerPath = fs::u8path(path);
        const std::string name = headerPath.filename().u8string();
        const std::string besidePath = (headerPath.parent_path() / fs::u8path(name.substr(2))).u8string();
        if (name.compare(0, 2, "._") != 0 || name.size() <= 2 || !os::isFile(besidePath)) {
            if (settings.planning != nullptr)
                return ContainerResult::Failed; // said when it is converted
            (void)fprintf(
                stderr,
                "mpconvert: %s: is an AppleDouble header, whose data fork is the file beside it (NAME "
                "for ._NAME), which is not there\n",
                escapedName(containerShown).c_str());
            return ContainerResult::Failed;
        }
        /* The header as it was read above; the file beside may be as large
         * as any container: mapped too. */
        const uint8_t *header = o->mapped ? o->mapped->data() : o->bytes.data();
        const uint64_t headerBytes = o->mapped ? o->mapped->size() : o->bytes.size();
        o->besideMapped = std::make_unique<MappedFile>(besidePath);
        if (o->besideMapped->data() != nullptr) {
            o->container.reset(mpfOpenAppleDoubleInPlace(header, headerBytes, o->besideMapped->data(),
                                                         o->besideMapped->size(), name.substr(2).c_str()));
        } else {
            o->besideMapped.reset();
            std::vector<uint8_t> beside;
            if (readWhole(besidePath, beside, error)) {
                o->container.reset(mpfOpenAppleDouble(header, headerBytes, beside.data(), beside.size(),
                                                      name.substr(2).c_str()));
                o->finderCopies = headerBytes + beside.size();
            }
        }
        if (!o->container) {
            (void)fprintf(stderr, "mpconvert: %s: out of memory\n", escapedName(containerShown).c_str());
            return ContainerResult::Failed;
        }
    }
    if (o->finderCopies != 0) {
        o->bytes = std::vector<uint8_t>(); // the finder reads its own copy
        o->mapped.reset();
    }
    if (mpfContainerKind(o->container.get())[0] == '\0')
        return ContainerResult::NotAContainer;
    mpfSetSafePathSuffix(o->container.get(), settings.pbm ? ".pbm" : ".png");
    opened = std::move(o);
    return ContainerResult::Done;
}

} // namespace

ContainerResult runContainer(const Module &module, const std::string &path,
                             const ContainerSettings &settings) {
    std::string error;
    const std::string &containerShown = settings.name.empty() ? path : settings.name;
    /* What planning opened is converted as it stands; without it, the
     * container is opened again and checked against the plan. */
    HeldContainer here;
    HeldContainer &opened = settings.held != nullptr ? *settings.held : here;
    if (!opened) {
        const ContainerResult result = openContainer(path, settings, containerShown, opened);
        if (result != ContainerResult::Done)
            return result;
    }
    OpenedContainer &o = *opened;
    MpfContainer *c = o.container.get();
    const std::string kind = mpfContainerKind(c);
    ContainerPlan *planning = settings.planning;
    if (planning != nullptr) {
        planning->input = path;
        if (settings.outputFolder.empty()) {
            const fs::path own =
                fs::u8path(settings.name.empty() ? defaultFolder(path) : streamFolder(settings.name));
            planning->top = own.parent_path().u8string();
            planning->prefix = own.filename().u8string() + "/";
            planning->ownFolder = true;
        } else {
            planning->top = settings.outputFolder;
        }
        if (!settings.output.empty() || settings.list)
            return ContainerResult::Done; // the conversion says why nothing is planned
    }
    for (uint32_t i = 0; planning == nullptr && i < mpfContainerMessageCount(c); ++i)
        (void)fprintf(stderr, "mpconvert: %s: %s\n", escapedName(containerShown).c_str(),
                      escapedControls(mpfContainerMessage(c, i)).c_str());
    if (!settings.output.empty() && !settings.list) {
        (void)fprintf(stderr,
                      "mpconvert: %s: is %s, which holds files, not one picture: give -d DIR, not -o\n",
                      escapedName(containerShown).c_str(), kind.c_str());
        return ContainerResult::Failed;
    }

    if (mpfEntryCount(c) == 0) {
        if (planning != nullptr)
            return ContainerResult::Done;
        /* The messages above said why (an archive refused, nothing readable). */
        (void)fprintf(stderr, "mpconvert: %s: is %s, with no file that could be read\n",
                      escapedName(containerShown).c_str(), kind.c_str());
        return ContainerResult::Failed;
    }
    const ContainerPlan unplanned;
    const ContainerPlan &plan = settings.plan != nullptr ? *settings.plan : unplanned;
    std::string folder = plan.top;
    if (!plan.prefix.empty())
        folder = OutputPlace{"", plan.top, plan.prefix.substr(0, plan.prefix.size() - 1)}.shown();
    size_t nextPlanned = 0;
    if (planning != nullptr)
        o.seen = std::vector<Seen>(mpfEntryCount(c));
    /* The examinations planning keeps stay within what it may hold. */
    uint64_t keptBytesLeft = settings.keepBytes;
    Totals totals;
    for (uint32_t i = 0; i < mpfEntryCount(c); ++i) {
        const MpfEntry &entry = *mpfEntryAt(c, i);
        const std::string shown = mpfEntryShownPath(c, i);
        Seen fresh;
        Seen &seen = planning != nullptr || (i < o.seen.size() && o.seen[i].examined) ? o.seen[i] : fresh;
        if (!seen.examined && !see(entry, settings.force, seen)) {
            if (planning != nullptr)
                continue;
            (void)fprintf(stderr, "mpconvert: %s: %s: out of memory\n", escapedName(containerShown).c_str(),
                          shown.c_str());
            ++totals.failed;
            continue;
        }
        const Kind k = seen.kind;
        /* The list says what conversion would do with the member. */
        const char *picture = seen.refusedByType     ? "refused"
                              : seen.lost            ? "lost"
                              : k == Kind::ByType    ? "picture"
                              : k == Kind::ByContent ? "picture by content"
                                                     : "no";
        if (settings.list) {
            (void)printf("%s\t%s\t%s\t%" PRIu64 "\t%s\n", shown.c_str(), code(entry.type).c_str(),
                         code(entry.creator).c_str(), entry.dataForkBytes, picture);
            continue;
        }
        if (planning != nullptr) {
            const bool converted = k != Kind::NotPicture && !seen.refusedByType;
            if (converted) {
                planning->relatives.push_back(mpfSafePath(c, i));
                planning->members.push_back(shown);
            }
            /* Only a picture's examination is needed again, and only so many
             * are kept: the rest are examined again when converted. */
            const uint64_t bytes = converted ? keptBytes(seen.examination.get()) : 0;
            if (converted && bytes <= keptBytesLeft)
                keptBytesLeft -= bytes;
            else if (converted)
                seen = Seen();
            else
                seen.examination.reset();
            continue;
        }
        if (seen.lost) {
            (void)fprintf(
                stderr,
                "mpconvert: %s: %s: a picture by its type, but its data is not all in the container "
                "(see above); lost\n",
                escapedName(containerShown).c_str(), shown.c_str());
            ++totals.failed;
            continue;
        }
        if (k == Kind::NotPicture) {
            ++totals.notPictures;
            continue;
        }
        if (seen.refusedByType) {
            (void)fprintf(stderr,
                          "mpconvert: %s: %s: of type PNTG, but its data fork is %s; "
                          "not converted (--force converts it anyway)\n",
                          escapedName(containerShown).c_str(), shown.c_str(),
                          escapedName(seen.refusedAs).c_str());
            ++totals.refused;
            continue;
        }
        const MpfAnswer &answer = *mpfAnswerOf(seen.examination.get());
        const MpfFound *found = mpfPictureOf(seen.examination.get());
        const std::string safe = mpfSafePath(c, i);
        /* Only what the plan holds is written: it alone knows every other output of the run. */
        if (nextPlanned >= plan.relatives.size() || plan.relatives[nextPlanned] != safe) {
            (void)fprintf(stderr,
                          "mpconvert: %s: %s: the container changed while it was converted; not converted\n",
                          escapedName(containerShown).c_str(), shown.c_str());
            ++totals.failed;
            continue;
        }
        ++nextPlanned;
        const OutputPlace out{"", plan.top, plan.prefix + safe};
        std::string line = shown + " -> " + fs::u8path(out.shown()).generic_u8string();
        /* The mapping is shown where the name as written is not the name as stored. */
        const std::string written = safe.substr(0, safe.size() - 4);
        std::string joined;
        for (uint32_t n = 0; n < entry.componentCount; ++n)
            joined += (n == 0 ? "" : "/") + std::string(entry.components[n]);
        if (written != joined)
            line += " (name mapped)";
        if (k == Kind::ByContent)
            line += " (type " + code(entry.type) + ", but its data fork reads as a MacPaint picture)";
        if (entry.problems != 0)
            line += " (read with errors: see above)";
        std::string resumeReport;
        bool resumeDiffers = false;
        const bool made =
            convertEntry(module, shown, found, settings, out, error, resumeReport, resumeDiffers);
        /* A difference is the picture's error, said below. */
        if (!resumeReport.empty() && !resumeDiffers)
            (void)printf("%s: %s: %s\n", escapedName(containerShown).c_str(), shown.c_str(),
                         resumeReport.c_str());
        totals.resumeDiffers += resumeDiffers ? 1 : 0;
        if (!made) {
            (void)fprintf(stderr, "mpconvert: %s: %s: %s\n", escapedName(containerShown).c_str(),
                          shown.c_str(), error.c_str());
            ++totals.failed;
            seen = Seen(); // done with: its examination is not needed again
            continue;
        }
        const char *note = mpfNote(found);
        if (note[0] != '\0')
            line += std::string(" (") + note + ")";
        for (uint32_t w = 0; w < (settings.quiet ? 0 : mpfWarningCount(found)); ++w)
            (void)fprintf(stderr, "mpconvert: %s: %s: warning: %s\n", escapedName(containerShown).c_str(),
                          shown.c_str(), mpfWarning(found, w));
        if (answer.answer != MPF_ANSWER_PICTURE || answer.quality == MPF_QUALITY_DAMAGED)
            ++totals.damaged;
        (void)printf("%s\n", line.c_str());
        ++totals.converted;
        seen = Seen(); // converted: its examination is not needed again
    }
    (void)fflush(stdout);
    if (planning != nullptr)
        return ContainerResult::Done;
    /* A limit that bound left files out: the input was not read whole. */
    const uint64_t leftOut = mpfContainerLeftOut(c);
    if (leftOut != 0)
        (void)fprintf(stderr,
                      "mpconvert: %s: not read whole: %" PRIu64 " left out at the limits named above\n",
                      escapedName(containerShown).c_str(), leftOut);
    if (settings.list)
        return leftOut == 0 ? ContainerResult::Done : ContainerResult::Failed;
    const uint32_t pictures = totals.converted + totals.failed + totals.refused;
    if (settings.verbose) {
        (void)fprintf(stderr, "mpconvert: %s (%s): %" PRIu32 " of %" PRIu32 " pictures converted into %s",
                      escapedName(containerShown).c_str(), kind.c_str(), totals.converted, pictures,
                      folder.c_str());
        (void)fprintf(stderr, "; %" PRIu32 " other files, %" PRIu32 " failed, %" PRIu32 " refused\n",
                      totals.notPictures, totals.failed, totals.refused);
    }
    if (pictures == 0) {
        (void)fprintf(stderr, "mpconvert: %s: holds no MacPaint picture\n",
                      escapedName(containerShown).c_str());
        return ContainerResult::Failed;
    }
    if (totals.resumeDiffers != 0)
        return ContainerResult::ResumeDiffers;
    if (totals.failed + totals.refused != 0 || leftOut != 0)
        return ContainerResult::Failed;
    return totals.damaged == 0 ? ContainerResult::Done : ContainerResult::Damaged;
}
