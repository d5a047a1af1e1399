// SPDX-License-Identifier: MIT
/* mpfOpenContainer: the table of container readers, the nesting of one
 * container inside another, and the entries and safe paths a host reads. */
#include <cstring>
#include <new>

#include "container_internal.h"
#include "macpaint_finder.h"

namespace mpf {

namespace {

/* A recogniser that looks at its own bytes only. */
template <bool (*Recognise)(Bytes)> bool flat(Bytes bytes, uint32_t) {
    return Recognise(bytes);
}

/* First match wins. Structure comes first: magic numbers, then headers
 * whose fields must agree with each other (a MacBinary header, a DiskCopy
 * image's lengths and checksum, a volume's master directory block). The
 * weak tests come last: Compact Pro's (a first byte of 1), and the BinHex
 * banner, which is searched for in the first KiB and may as well be text
 * inside another container's entry (an AppleSingle file's comment). */
constexpr ContainerReader kReaders[] = {
    {MPF_CONTAINER_STUFFIT, "a StuffIt archive", flat<recogniseStuffIt>, readStuffIt},
    {MPF_CONTAINER_MACBINARY, "a MacBinary file", recogniseMacBinaryContainer, readMacBinaryContainer},
    {MPF_CONTAINER_APPLESINGLE, "an AppleSingle file", flat<recogniseAppleSingle>, readAppleSingle},
    {MPF_CONTAINER_APPLEDOUBLE, "an AppleDouble header file", flat<recogniseAppleDouble>, readAppleSingle},
    {MPF_CONTAINER_DISKCOPY, "a DiskCopy 4.2 image", recogniseDiskCopy, readDiskCopy},
    {MPF_CONTAINER_PARTITION_MAP, "a partitioned disk image", flat<recognisePartitionMap>, readPartitionMap},
    {MPF_CONTAINER_MFS, "an MFS volume", flat<recogniseMfs>, readMfs},
    {MPF_CONTAINER_HFS, "an HFS volume", flat<recogniseHfs>, readHfs},
    {MPF_CONTAINER_HFS_PLUS, "an HFS Plus volume", flat<recogniseHfsPlus>, readHfsPlus},
    {MPF_CONTAINER_NUFX, "a ShrinkIt (NuFX) archive", flat<recogniseNufx>, readNufx},
    {MPF_CONTAINER_PRODOS, "a ProDOS volume", flat<recogniseProdos>, readProdos},
    {MPF_CONTAINER_2IMG, "a 2IMG disk image", flat<recogniseTwoImg>, readTwoImg},
    {MPF_CONTAINER_DOS_ORDER, "a disk image in DOS order", flat<recogniseDosOrder>, readDosOrder},
    {MPF_CONTAINER_COMPACT_PRO, "a Compact Pro archive", flat<recogniseCompactPro>, readCompactPro},
    {MPF_CONTAINER_BINHEX, "a BinHex 4.0 file", flat<recogniseBinHex>, readBinHex},
};

const ContainerReader *readerFor(Bytes bytes, uint32_t depth) {
    if (depth > kMaxDepth)
        return nullptr;
    for (const ContainerReader &reader : kReaders)
        if (reader.recognise(bytes, depth))
            return &reader;
    return nullptr;
}

} // namespace

bool recogniseAny(Bytes bytes, uint32_t depth) {
    return readerFor(bytes, depth) != nullptr;
}

void Sink::message(const std::string &text) {
    if (store_.messages.size() >= kMaxMessages) {
        ++store_.droppedMessages;
        return;
    }
    store_.messages.push_back(where_ + ": " + text);
}

void Sink::limit(uint64_t count, const std::string &text) {
    store_.leftOut += count;
    message(text);
}

void Sink::add(FoundFile file) {
    if (full()) {
        ++store_.filesPast;
        return;
    }
    files_.push_back(std::move(file));
}

bool Sink::charge(uint64_t count) {
    if (count > store_.budgetBytes) {
        store_.budgetBytes = 0;
        return false;
    }
    store_.budgetBytes -= count;
    return true;
}

std::vector<uint8_t> *Sink::buffer(uint64_t count, const char *what) {
    if (!charge(count)) {
        limit(1, std::string("stopped before ") + what +
                     ": the bytes it would take exceed what one input may use");
        return nullptr;
    }
    store_.buffers.push_back(std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(count)));
    return store_.buffers.back().get();
}

Bytes gatherRuns(Bytes volume, const std::vector<Run> &runs, uint64_t length, const std::string &what,
                 Sink &sink, bool &incomplete) {
    incomplete = false;
    if (length == 0)
        return {};
    if (!runs.empty() && runs[0].bytes >= length && volume.has(runs[0].offset, length))
        return {volume.data + runs[0].offset, length};
    uint64_t there = 0;
    for (const Run &run : runs) {
        there += volume.sub(run.offset, run.bytes).size;
        if (there >= length)
            break;
    }
    if (there < length)
        incomplete = true;
    const uint64_t keep = there < length ? there : length;
    std::vector<uint8_t> *buffer = sink.buffer(keep, (what + " (a fork in pieces)").c_str());
    if (buffer == nullptr)
        return {}; // the bytes are there, but past what one input may use: said as a limit
    uint64_t at = 0;
    for (const Run &run : runs) {
        if (at >= keep)
            break;
        const Bytes part = volume.sub(run.offset, run.bytes);
        const uint64_t take = part.size < keep - at ? part.size : keep - at;
        std::memcpy(buffer->data() + at, part.data, static_cast<size_t>(take));
        at += take;
    }
    return {buffer->data(), keep};
}

uint64_t BlockOwners::claim(uint64_t first, uint64_t count, uint64_t id, bool &again) {
    uint64_t other = 0;
    for (uint64_t b = first; b < first + count && b < owner_.size() && workLeft_ > 0; ++b, --workLeft_) {
        if (owner_[b] == id)
            again = true;
        else if (owner_[b] != 0 && other == 0)
            other = owner_[b];
        owner_[b] = id;
    }
    return other;
}

/* One entry as the container keeps it; the public record points into it. */
struct EntryData {
    std::vector<std::string> components; // UTF-8
    std::vector<std::string> stored;     // the same names as the volume keeps them
    std::string path;
    std::string shown;
    std::string where;
    FoundFile file;
    std::vector<const char *> componentPointers;
    MpfEntry entry{};
};

/* Opens `bytes` if a reader takes them, adding its files (and those of the
 * containers inside them) to `out`; `kind` gets the chain of kinds through
 * a container that holds just one. */
bool openLevel(Bytes bytes, uint32_t depth, const std::vector<std::string> &base,
               const std::vector<std::string> &storedBase, const std::string &outer, Store &store,
               std::vector<EntryData> &out, std::string &kind) {
    const ContainerReader *reader = readerFor(bytes, depth);
    if (reader == nullptr)
        return false;
    const std::string where = outer.empty() ? reader->kind : std::string(reader->kind) + " in " + outer;
    if (depth == 0)
        store.outerCode = reader->code;
    Sink sink(store, where);
    if (!sink.charge(bytes.size / 16)) {
        sink.limit(1, "not opened: the containers inside this input are too many to read");
        kind = where;
        return true;
    }
    reader->read(bytes, sink);
    kind = where;
    std::vector<FoundFile> &files = sink.files();
    const bool single = files.size() == 1;
    for (size_t index = 0; index < files.size(); ++index) {
        FoundFile &file = files[index];
        std::vector<std::string> components = base;
        std::vector<std::string> stored = storedBase;
        for (const std::string &name : file.components) {
            components.push_back(macRomanToUtf8(name));
            stored.push_back(name);
        }
        /* A file that is itself a container gives its files in its place:
         * in a folder of its name, unless it is all its container held
         * (MacBinary around an image around a volume). */
        const bool self = file.dataFork.data == bytes.data && file.dataFork.size == bytes.size;
        if (depth + 1 < kMaxDepth && !self && file.dataFork.size > 0) {
            const size_t before = out.size();
            std::string innerKind;
            std::vector<std::string> nestedBase = components;
            std::vector<std::string> nestedStored = stored;
            if (single && !file.components.empty()) {
                nestedBase.pop_back();
                nestedStored.pop_back();
            }
            if (openLevel(file.dataFork, depth + 1, nestedBase, nestedStored, where, store, out, innerKind)) {
                if (single)
                    kind = innerKind;
                if (out.size() > before || file.volume)
                    continue;
            }
        } else if (!self && file.dataFork.size > 0 && recogniseAny(file.dataFork, depth + 1)) {
            sink.message(
                (file.components.empty() ? std::string("a file") : escapedComponent(file.components.back())) +
                ": not opened: containers are read " + std::to_string(kMaxDepth) +
                " deep, and it is a container inside as many");
        }
        if (file.volume) {
            sink.message("holds no MFS, HFS or ProDOS volume that could be read");
            continue;
        }
        if (store.entryCount >= kMaxEntries) {
            store.filesPast += files.size() - index;
            break;
        }
        /* The names an entry keeps (as stored, for display, for its safe
         * path) come out of the same budget: 65,536 files in folders 256
         * deep would otherwise hold a gigabyte of names. */
        uint64_t nameBytes = where.size();
        for (const std::string &name : components)
            nameBytes += 8 * name.size() + kNameOverheadBytes;
        if (!sink.charge(nameBytes)) {
            if (store.namesLeftOut++ == 0)
                sink.message("stopped keeping files: their names exceed what one input may use");
            ++store.leftOut;
            continue;
        }
        ++store.entryCount;
        EntryData data;
        data.components = std::move(components);
        data.stored = std::move(stored);
        data.where = where;
        data.file = std::move(file);
        out.push_back(std::move(data));
    }
    return true;
}

} // namespace mpf

using mpf::Bytes;
using mpf::EntryData;

struct MpfContainer {
    std::vector<uint8_t> input;
    std::vector<uint8_t> beside; // the data fork file beside an AppleDouble header
    std::unique_ptr<mpf::Store> store;
    std::string kind;
    std::vector<EntryData> entries;
    std::string suffix;
    mutable std::vector<std::string> safe; // built on first use
};

namespace {

void publish(MpfContainer &c) {
    for (EntryData &data : c.entries) {
        data.path.clear();
        for (const std::string &component : data.components) {
            if (!data.path.empty())
                data.path += '/';
            data.path += component;
        }
        data.shown.clear();
        for (const std::string &component : data.stored) {
            if (!data.shown.empty())
                data.shown += '/';
            data.shown += mpf::escapedComponent(component);
        }
        data.componentPointers.clear();
        for (const std::string &component : data.components)
            data.componentPointers.push_back(component.c_str());
        MpfEntry &e = data.entry;
        e.path = data.path.c_str();
        e.componentCount = static_cast<uint32_t>(data.components.size());
        e.components = data.componentPointers.data();
        e.where = data.where.c_str();
        std::memcpy(e.type, data.file.type, 4);
        std::memcpy(e.creator, data.file.creator, 4);
        e.type[4] = e.creator[4] = 0;
        e.dataFork = data.file.dataFork.data;
        e.dataForkBytes = data.file.dataFork.size;
        e.resourceForkBytes = data.file.resourceForkBytes;
        e.problems = data.file.problems ? 1u : 0u;
        e.lost = data.file.lost ? 1u : 0u;
    }
}

/* With `inPlace` the bytes are read where they are (the caller keeps them,
 * mapped or not, until the container is closed); else they are copied. */
MpfContainer *openContainer(const void *bytes, uint64_t count, const void *beside, uint64_t besideCount,
                            const char *besideName, bool inPlace) {
#if defined(__cpp_exceptions)
    try {
#endif
        auto c = std::make_unique<MpfContainer>();
        const auto *p = static_cast<const uint8_t *>(bytes);
        Bytes input{p, count};
        if (!inPlace) {
            c->input.assign(p, p + count);
            input = {c->input.data(), c->input.size()};
        }
        Bytes besideBytes;
        if (beside != nullptr) {
            const auto *q = static_cast<const uint8_t *>(beside);
            besideBytes = {q, besideCount};
            if (!inPlace) {
                c->beside.assign(q, q + besideCount);
                besideBytes = {c->beside.data(), c->beside.size()};
            }
        }
        c->store = std::make_unique<mpf::Store>(count + besideCount);
        mpf::openLevel(input, 0, {}, {}, "", *c->store, c->entries, c->kind);
        if (beside != nullptr) {
            /* The header describes the file beside it: that file is the one
             * entry, with the header's name, type and creator. */
            const bool appleDouble = mpf::recogniseAppleDouble(input);
            if (!appleDouble || c->entries.size() != 1) {
                c->entries.clear();
                c->kind.clear();
                c->store->messages.push_back("the header file is no AppleDouble header of one file");
            } else {
                c->entries[0].file.dataFork = besideBytes;
                if (c->entries[0].components.empty() && besideName != nullptr && besideName[0] != '\0') {
                    c->entries[0].components.emplace_back(besideName);
                    c->entries[0].stored.emplace_back(besideName);
                }
                /* The file beside may itself be a container (a disk image
                 * whose type and creator the header keeps): its files
                 * stand in its place, as inside any other container. */
                std::vector<EntryData> inner;
                std::string innerKind;
                if (mpf::openLevel(besideBytes, 1, {}, {}, "the file beside an AppleDouble header", *c->store,
                                   inner, innerKind)) {
                    c->entries = std::move(inner);
                    c->kind = innerKind;
                }
            }
        }
        if (c->store->filesPast > 0) {
            c->store->leftOut += c->store->filesPast;
            c->store->messages.push_back("stopped at " + std::to_string(mpf::kMaxEntries) +
                                         " files: " + std::to_string(c->store->filesPast) + " more left out");
        }
        if (c->store->droppedMessages > 0)
            c->store->messages.push_back(std::to_string(c->store->droppedMessages) +
                                         " more messages not shown");
        publish(*c);
        return c.release();
#if defined(__cpp_exceptions)
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
#endif
}

} // namespace

extern "C" {

MPF_API MpfContainer *mpfOpenContainer(const void *bytes, uint64_t count) {
    return openContainer(bytes, count, nullptr, 0, nullptr, false);
}

MPF_API MpfContainer *mpfOpenContainerInPlace(const void *bytes, uint64_t count) {
    return openContainer(bytes, count, nullptr, 0, nullptr, true);
}

MPF_API MpfContainer *mpfOpenAppleDouble(const void *header, uint64_t headerCount, const void *dataFork,
                                         uint64_t dataForkCount, const char *name) {
    static const uint8_t kNothing = 0;
    return openContainer(header, headerCount, dataFork != nullptr ? dataFork : &kNothing,
                         dataFork != nullptr ? dataForkCount : 0, name, false);
}

MPF_API MpfContainer *mpfOpenAppleDoubleInPlace(const void *header, uint64_t headerCount,
                                                const void *dataFork, uint64_t dataForkCount,
                                                const char *name) {
    static const uint8_t kNothing = 0;
    return openContainer(header, headerCount, dataFork != nullptr ? dataFork : &kNothing,
                         dataFork != nullptr ? dataForkCount : 0, name, true);
}

MPF_API void mpfCloseContainer(MpfContainer *container) {
    delete container;
}

MPF_API const char *mpfContainerKind(const MpfContainer *container) {
    return container->kind.c_str();
}

MPF_API uint32_t mpfContainerKindCode(const MpfContainer *container) {
    return container->kind.empty() ? MPF_CONTAINER_NONE : container->store->outerCode;
}

MPF_API uint32_t mpfEntryCount(const MpfContainer *container) {
    return static_cast<uint32_t>(container->entries.size());
}

MPF_API const MpfEntry *mpfEntryAt(const MpfContainer *container, uint32_t index) {
    return index < container->entries.size() ? &container->entries[index].entry : nullptr;
}

MPF_API const char *mpfEntryShownPath(const MpfContainer *container, uint32_t index) {
    return index < container->entries.size() ? container->entries[index].shown.c_str() : "";
}

MPF_API const char *mpfEntryComponentBytes(const MpfContainer *container, uint32_t index, uint32_t component,
                                           uint32_t *bytes) {
    if (index >= container->entries.size() || component >= container->entries[index].stored.size()) {
        if (bytes != nullptr)
            *bytes = 0;
        return nullptr;
    }
    const std::string &name = container->entries[index].stored[component];
    if (bytes != nullptr)
        *bytes = static_cast<uint32_t>(name.size());
    return name.c_str();
}

MPF_API uint32_t mpfContainerMessageCount(const MpfContainer *container) {
    return static_cast<uint32_t>(container->store->messages.size());
}

MPF_API const char *mpfContainerMessage(const MpfContainer *container, uint32_t index) {
    return index < container->store->messages.size() ? container->store->messages[index].c_str() : "";
}

MPF_API uint64_t mpfContainerLeftOut(const MpfContainer *container) {
    return container->store->leftOut;
}

MPF_API void mpfSetSafePathSuffix(MpfContainer *container, const char *suffix) {
    container->suffix = suffix != nullptr ? suffix : "";
    container->safe.clear();
}

MPF_API const char *mpfSafePath(const MpfContainer *container, uint32_t index) {
    const MpfContainer *c = container;
    if (index >= c->entries.size())
        return "";
    if (c->safe.empty()) {
        std::vector<std::vector<std::string>> components;
        components.reserve(c->entries.size());
        for (const EntryData &data : c->entries)
            components.push_back(data.components);
        c->safe = mpf::safePaths(components, c->suffix);
    }
    return c->safe[index].c_str();
}

} // extern "C"
