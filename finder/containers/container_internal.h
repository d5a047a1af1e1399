// SPDX-License-Identifier: MIT
/* The container layer's shared pieces: the bounds every reader works within,
 * the byte readers that check before they read, and the sink that readers
 * hand their files and messages to. One reader per container kind, each in
 * its own container_*.cpp, each a row of the table in container.cpp. */
#ifndef MPF_CONTAINER_INTERNAL_H
#define MPF_CONTAINER_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "crc16.h"

namespace mpf {

/* Per-input bounds: a hostile container may claim anything, so every reader
 * stops at these whatever its counts say. */
constexpr uint32_t kMaxDepth = 6;         // containers inside containers (an image, its map, its volume...)
constexpr uint32_t kMaxEntries = 65536;   // files yielded by one input
constexpr uint32_t kMaxMessages = 64;     // messages kept; later ones are counted
constexpr uint32_t kMaxFolderDepth = 256; // folders above one file
constexpr uint64_t kBudgetBaseBytes = 64u << 20;  // bytes decoded or gathered, beside 8 per input byte...
constexpr uint64_t kBudgetMostBytes = 192u << 20; // ...and never more, whatever the input's size
constexpr uint64_t kMaxNodes = 1u << 20;          // B-tree nodes visited in one tree
constexpr uint64_t kNameOverheadBytes = 96;       // what keeping one name costs beside its bytes

/* A view of bytes that outlive it. */
struct Bytes {
    const uint8_t *data = nullptr;
    uint64_t size = 0;

    bool has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    Bytes sub(uint64_t offset, uint64_t count) const {
        if (offset > size)
            return {data + size, 0};
        return {data + offset, count < size - offset ? count : size - offset};
    }
};

inline uint16_t be16At(Bytes b, uint64_t offset) {
    return b.has(offset, 2) ? be16(b.data + offset) : 0;
}
inline uint32_t be32At(Bytes b, uint64_t offset) {
    return b.has(offset, 4) ? be32(b.data + offset) : 0;
}

/* One file as a reader found it: names as stored (Mac Roman), forks as views
 * into bytes the container keeps alive. */
struct FoundFile {
    std::vector<std::string> components; // folders, then the name, Mac Roman
    char type[4] = {0, 0, 0, 0};
    char creator[4] = {0, 0, 0, 0};
    Bytes dataFork;
    uint64_t resourceForkBytes = 0;
    bool problems = false;
    bool lost = false;   // fewer data fork bytes are there than the file had
    bool volume = false; // a volume's bytes from an image, not a file: opened, never listed
};

/* What every level of one input shares: the budget of bytes decoded,
 * gathered or parsed, the buffers that hold them, and the messages. */
struct Store {
    explicit Store(uint64_t inputBytes)
        : budgetBytes(inputBytes < (kBudgetMostBytes - kBudgetBaseBytes) / 8
                          ? kBudgetBaseBytes + 8 * inputBytes
                          : kBudgetMostBytes) {}
    uint64_t budgetBytes;
    uint64_t entryCount = 0;
    uint32_t droppedMessages = 0;
    uint32_t outerCode = 0;    // MPF_CONTAINER_* of the input itself
    uint64_t leftOut = 0;      // files, containers and forks a limit left out or cut
    uint64_t filesPast = 0;    // files offered past kMaxEntries, not kept
    uint64_t namesLeftOut = 0; // files not kept when their names passed the budget
    std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
    std::vector<std::string> messages;
};

/* What one reader reports into: its files, and messages that name it. */
class Sink {
  public:
    Sink(Store &store, std::string where) : store_(store), where_(std::move(where)) {}

    void message(const std::string &text);
    /* A limit bound: `count` things (files, forks, containers) left out or
     * cut, and a message that names the limit. The input's status says so. */
    void limit(uint64_t count, const std::string &text);
    /* Keeps the file; past kMaxEntries counts it as left out instead. */
    void add(FoundFile file);
    /* Counts `count` files past kMaxEntries that a reader saw and did not
     * read; said once for the input. */
    void leaveOut(uint64_t count) { store_.filesPast += count; }

    /* A buffer of `count` bytes charged to the budget, or null (with a
     * message naming `what`) when the budget is spent. */
    std::vector<uint8_t> *buffer(uint64_t count, const char *what);
    /* Charges bytes a reader walks without keeping; false when spent. */
    bool charge(uint64_t count);
    bool full() const { return store_.entryCount + files_.size() >= kMaxEntries; }

    std::vector<FoundFile> &files() { return files_; }

  private:
    Store &store_;
    std::string where_;
    std::vector<FoundFile> files_;
};

/* One container kind: whether the bytes are one, and how to read them. */
struct ContainerReader {
    uint32_t code;    // MPF_CONTAINER_*
    const char *kind; // "a BinHex 4.0 file"
    /* `depth`: how many containers hold the bytes; a recogniser that looks
     * inside passes depth + 1 on, so that recognition stops where reading
     * does, whatever the nesting. */
    bool (*recognise)(Bytes bytes, uint32_t depth);
    void (*read)(Bytes bytes, Sink &sink);
};

bool recogniseBinHex(Bytes bytes);
void readBinHex(Bytes bytes, Sink &sink);
bool recogniseAppleSingle(Bytes bytes);
bool recogniseAppleDouble(Bytes bytes);
void readAppleSingle(Bytes bytes, Sink &sink);
bool recogniseMacBinaryContainer(Bytes bytes, uint32_t depth);
void readMacBinaryContainer(Bytes bytes, Sink &sink);
bool recogniseDiskCopy(Bytes bytes, uint32_t depth);
void readDiskCopy(Bytes bytes, Sink &sink);
bool recognisePartitionMap(Bytes bytes);
void readPartitionMap(Bytes bytes, Sink &sink);
bool recogniseMfs(Bytes bytes);
void readMfs(Bytes bytes, Sink &sink);
bool recogniseHfs(Bytes bytes);
void readHfs(Bytes bytes, Sink &sink);
bool recogniseHfsPlus(Bytes bytes);
void readHfsPlus(Bytes bytes, Sink &sink);
/* A fork's bytes in a volume as runs of (offset, bytes), as the volume's
 * allocation says. */
struct Run {
    uint64_t offset;
    uint64_t bytes;
};

/* The first `length` bytes of the runs: a view when one run holds them, a
 * buffer otherwise. Runs are clipped to the volume; `incomplete` is set when
 * they give fewer than `length` bytes, and what they give is returned.
 * Nothing (and `incomplete` unset) when the buffer would pass the budget. */
Bytes gatherRuns(Bytes volume, const std::vector<Run> &runs, uint64_t length, const std::string &what,
                 Sink &sink, bool &incomplete);

/* Which fork holds each allocation block, to report forks that share one. */
class BlockOwners {
  public:
    explicit BlockOwners(uint64_t blocks)
        : owner_(static_cast<size_t>(blocks), 0), workLeft_(16 * blocks + 65536) {}
    /* Claims blocks [first, first + count) for fork `id` (non-zero, one per
     * fork); returns the first other owner met, or 0, and sets `again` when
     * the fork meets a block it claimed before (extents that overlap). Past
     * a bound of work in all (forks that claim the volume many times over)
     * it checks no more. */
    uint64_t claim(uint64_t first, uint64_t count, uint64_t id, bool &again);

  private:
    std::vector<uint64_t> owner_;
    uint64_t workLeft_;
};

/* Whether any reader takes the bytes, `depth` containers deep, as a
 * container. Past kMaxDepth + 1 nothing is: recognition looks one level
 * beyond what is read, so that the limit can be named where it binds. */
bool recogniseAny(Bytes bytes, uint32_t depth);

bool recogniseNufx(Bytes bytes);
void readNufx(Bytes bytes, Sink &sink);
bool recogniseProdos(Bytes bytes);
void readProdos(Bytes bytes, Sink &sink);
/* The Mac type and creator a ProDOS file type and aux type stand for, as
 * the system maps them: TEXT, BINA, else 'p', the type, the aux type. */
void macTypeOfProdos(uint32_t fileType, uint32_t auxType, char type[4], char creator[4]);
bool recogniseTwoImg(Bytes bytes);
void readTwoImg(Bytes bytes, Sink &sink);
bool recogniseDosOrder(Bytes bytes);
void readDosOrder(Bytes bytes, Sink &sink);

/* ShrinkIt's chunks, and their unpacking (LZW/1, or LZW/2 with `lzw2`) into
 * the `outBytes` of `out`, by one of the readings the descriptions allow
 * (shrinkit_lzw.cpp). Returns the bytes made; `problem` says what went
 * wrong when they are fewer, or when the CRC of LZW/1 disagrees. */
constexpr uint32_t kShrinkItChunkBytes = 4096;
struct ShrinkItReading {
    bool carryLastCode;  // LZW/2: a chunk takes up the last code of the one before
    uint32_t widthAhead; // 1: the width follows the next free entry one code early; 0: on time
};
constexpr ShrinkItReading kShrinkItReadings[] = {{true, 1}, {false, 1}, {true, 0}, {false, 0}};
uint64_t expandShrinkIt(Bytes in, bool lzw2, ShrinkItReading reading, uint8_t *out, uint64_t outBytes,
                        std::string &problem);

bool recogniseStuffIt(Bytes bytes);
void readStuffIt(Bytes bytes, Sink &sink);
bool recogniseCompactPro(Bytes bytes);
void readCompactPro(Bytes bytes, Sink &sink);

/* Names. */
std::string macRomanToUtf8(const std::string &macRoman);
/* A name as messages and hosts show it: printable ASCII as it is, a
 * backslash doubled, any other byte and a '/' (which would read as a
 * folder) as \xNN, so that every name shows one way and can be read back. */
std::string escapedComponent(const std::string &stored);
std::string pascalString(Bytes bytes, uint64_t offset, uint32_t maxLength);

/* Safe relative paths for a set of entries' components (UTF-8), each file's
 * name followed by `suffix`: inside the folder, distinct under case folding,
 * valid on Windows and POSIX, stable for the same input. */
std::vector<std::string> safePaths(const std::vector<std::vector<std::string>> &components,
                                   const std::string &suffix);

} // namespace mpf

#endif
