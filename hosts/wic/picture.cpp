// SPDX-License-Identifier: MIT
#include "picture.h"

#include <wincodec.h>

#include <array>
#include <cstring>
#include <new>

#include "libraries.h"
#include "patterns.h"

namespace wic {

namespace {

// More than any MacPaint file holds many times over; the finder is told that
// a longer stream goes on past what it is shown.
constexpr uint64_t kMostBytesRead = uint64_t{16} << 20;
constexpr ULONG kReadChunkBytes = 64 * 1024;

bool usable(const Libraries &lib, const MpfFound *found) {
    if (!found)
        return false;
    const MpfRecord &r = *lib.recordOf(found);
    // No picture data at all is no picture, never an all-black one.
    return r.verdict != MPF_VERDICT_REFUSE && r.end != MPF_END_EMPTY;
}

// One reading of the stream by the finder, released with it: the picture of
// the file itself, or of the first member of a container that holds one.
struct Finding {
    const Libraries *lib = nullptr;
    std::vector<uint8_t> bytes;
    MpfFound *found = nullptr;

    Finding() = default;
    Finding(const Finding &) = delete;
    Finding &operator=(const Finding &) = delete;
    ~Finding() { clear(); }

    void clear() {
        take(nullptr);
        bytes.clear();
    }
    void take(MpfFound *other) {
        if (found)
            lib->release(found);
        found = other;
    }
    uint32_t verdict() const {
        return usable(*lib, found) ? lib->recordOf(found)->verdict : MPF_VERDICT_REFUSE;
    }
};

// A file that is no clean picture by itself may be a container of one
// (BinHex, AppleSingle, MacBinary, a disk image): its first member that is a
// picture, a clean one before a doubtful one, stands for it.
HRESULT lookInside(Finding &finding) {
    const Libraries &lib = *finding.lib;
    MpfContainer *container = lib.openContainer(finding.bytes.data(), finding.bytes.size());
    if (!container)
        return E_OUTOFMEMORY;
    MpfFound *doubtful = nullptr;
    MpfFound *clean = nullptr;
    for (uint32_t i = 0, n = lib.entryCount(container); i < n && !clean; i++) {
        const MpfEntry *entry = lib.entryAt(container, i);
        MpfFound *member = lib.find(entry->dataFork, entry->dataForkBytes, 0);
        if (usable(lib, member) && lib.recordOf(member)->verdict == MPF_VERDICT_CONVERT)
            clean = member;
        else if (usable(lib, member) && !doubtful)
            doubtful = member;
        else if (member)
            lib.release(member);
    }
    lib.closeContainer(container);
    MpfFound *chosen = clean ? clean : doubtful;
    if (chosen != doubtful && doubtful)
        lib.release(doubtful);
    if (chosen)
        finding.take(chosen);
    return S_OK;
}

HRESULT seekTo(IStream *stream, uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    HRESULT hr = stream->Seek(to, STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? hr : S_OK;
}

// Reads the stream from `from` to its end, or kMostBytesRead of it, and
// hands the bytes to the finder. Read and Seek are all it asks of the stream.
HRESULT findFrom(IStream *stream, uint64_t from, Finding &finding) {
    finding.clear();
    HRESULT hr = seekTo(stream, from);
    if (FAILED(hr))
        return hr;
    bool more = true;
    while (more && finding.bytes.size() <= kMostBytesRead) {
        size_t have = finding.bytes.size();
        finding.bytes.resize(have + kReadChunkBytes);
        ULONG got = 0;
        hr = stream->Read(finding.bytes.data() + have, kReadChunkBytes, &got);
        if (FAILED(hr))
            return hr;
        // A stream may claim more than it was asked for; it is not believed.
        got = got > kReadChunkBytes ? kReadChunkBytes : got;
        finding.bytes.resize(have + got);
        more = hr == S_OK && got == kReadChunkBytes;
    }
    uint32_t flags = 0;
    if (finding.bytes.size() > kMostBytesRead) {
        finding.bytes.resize(kMostBytesRead);
        flags = MPF_FIND_PARTIAL;
    }
    finding.take(finding.lib->find(finding.bytes.data(), finding.bytes.size(), flags));
    if (!finding.found)
        return E_OUTOFMEMORY;
    if (finding.verdict() == MPF_VERDICT_CONVERT)
        return S_OK;
    return lookInside(finding);
}

// Reads up to `room` bytes from the stream's start into `head`.
HRESULT readHead(IStream *stream, BYTE *head, ULONG room, ULONG &got) {
    got = 0;
    HRESULT hr = seekTo(stream, 0);
    while (SUCCEEDED(hr) && got < room) {
        ULONG n = 0;
        hr = stream->Read(head + got, room - got, &n);
        if (FAILED(hr))
            return hr;
        got += n > room - got ? room - got : n;
        if (hr != S_OK || n == 0)
            break;
    }
    return FAILED(hr) ? hr : S_OK;
}

// The picture's file begins where the caller's stream stands, with one
// exception: WIC's pattern check reads the patterns from the stream's start
// and wine's leaves the stream just after the first pattern that matched
// (Windows puts it back). A stream standing exactly there, whose start
// matches that pattern, was handed over by such a factory: its start is 0.
HRESULT find(IStream *stream, Finding &finding, uint64_t &standing) {
    if (!stream)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    finding.lib = libraries(&hr);
    if (!finding.lib)
        return hr;
    ULARGE_INTEGER position{};
    LARGE_INTEGER none{};
    hr = stream->Seek(none, STREAM_SEEK_CUR, &position);
    if (FAILED(hr))
        return hr;
    standing = position.QuadPart;
    uint64_t start = standing;
    if (standing > 0 && standing <= kPatternsEnd) {
        std::array<BYTE, kPatternsEnd> head{};
        ULONG got = 0;
        hr = readHead(stream, head.data(), static_cast<ULONG>(head.size()), got);
        if (FAILED(hr))
            return hr;
        if (leftByPatternCheck(*finding.lib, head.data(), got, standing))
            start = 0;
    }
    return findFrom(stream, start, finding);
}

// What the module's output routines fill; user1 carries its address.
struct Delivery {
    uint8_t *raster;
    uint32_t lines;
    uint32_t kind;
    uint32_t width, height;
    bool ended;
};

Delivery &deliveryOf(uint64_t user1) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): user1 carries the delivery's address
    return *reinterpret_cast<Delivery *>(static_cast<uintptr_t>(user1));
}

uint16_t onBreak(uint32_t code, uint32_t, uint64_t user1, uint64_t) {
    if (code == BREAK_END)
        deliveryOf(user1).ended = true;
    return 0; // never pause: the codec decodes the picture in one go
}

void onSectionKind(uint32_t kind, uint32_t, uint32_t, uint64_t user1, uint64_t) {
    deliveryOf(user1).kind = kind;
}

void onImageHeader(const ImageHeader *header, uint64_t user1, uint64_t) {
    ImageHeader copy;
    memcpy(&copy, header, sizeof copy); // the module promises no alignment
    deliveryOf(user1).width = copy.width;
    deliveryOf(user1).height = copy.height;
}

void onScanLine(const uint8_t *line, uint64_t user1, uint64_t) {
    Delivery &delivery = deliveryOf(user1);
    if (delivery.lines < MACPAINT_HEIGHT)
        memcpy(delivery.raster + size_t{delivery.lines} * MACPAINT_LINE_BYTES, line, MACPAINT_LINE_BYTES);
    delivery.lines++;
}

template <typename Routine> SoRtn asSoRtn(Routine routine) {
    return reinterpret_cast<SoRtn>(routine);
}

// One straight decode of what the finder presents, through the module's
// routine table in the order every host of ours calls it.
HRESULT decodeFound(const Libraries &lib, const MpfFound *found, uint8_t *raster) {
    Delivery delivery{raster, 0, 0, 0, 0, false};
    HRESULT hr = S_OK;
    ProcBlock *proc = lib.rtn.allocProc();
    HostFile *file = proc ? lib.openHostFile(found, MPF_PRESENT_AS_FOUND) : nullptr;
    LocalFile *local = nullptr;
    if (file)
        lib.rtn.localUp(file, &local, proc);
    if (!local) {
        hr = E_OUTOFMEMORY;
    } else {
        lib.rtn.setUser(reinterpret_cast<uintptr_t>(&delivery), 0, proc);
        lib.rtn.setSoRtn(SORTN_BREAK, asSoRtn(onBreak), proc);
        lib.rtn.setSoRtn(SORTN_SECTIONKIND, asSoRtn(onSectionKind), proc);
        lib.rtn.setSoRtn(SORTN_IMAGEHEADER, asSoRtn(onImageHeader), proc);
        lib.rtn.setSoRtn(SORTN_SCANLINE, asSoRtn(onScanLine), proc);
        FilterInfo info{};
        int16_t status = lib.rtn.streamOpen(local, FILEID_MACPAINT, nullptr, &info, proc);
        if (status == STATUS_OK) {
            lib.rtn.streamSection(local, proc);
            // Each call delivers at least one line.
            for (int call = 0; call < MACPAINT_HEIGHT && !delivery.ended; call++)
                lib.rtn.streamRead(local, proc);
            lib.rtn.streamClose(local, proc);
            if (!delivery.ended || delivery.lines != MACPAINT_HEIGHT || delivery.kind != SECTIONKIND_IMAGE ||
                delivery.width != MACPAINT_WIDTH || delivery.height != MACPAINT_HEIGHT)
                hr = WINCODEC_ERR_BADIMAGE;
        } else {
            hr = status == STATUS_NOMEMORY ? E_OUTOFMEMORY : WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
        }
        HostFile *back = nullptr;
        lib.rtn.localDown(local, &back);
    }
    if (file)
        lib.closeHostFile(file);
    if (proc)
        lib.rtn.freeProc(proc);
    return hr;
}

} // namespace

HRESULT judgeStream(IStream *stream, uint32_t *verdict) {
    if (!verdict)
        return E_INVALIDARG;
    *verdict = MPF_VERDICT_REFUSE;
    try {
        Finding finding;
        uint64_t standing = 0;
        HRESULT hr = find(stream, finding, standing);
        if (SUCCEEDED(hr))
            *verdict = finding.verdict();
        // The stream stands where it stood, as the caller left it.
        HRESULT back = stream ? seekTo(stream, standing) : S_OK;
        return FAILED(hr) ? hr : back;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT decodeStream(IStream *stream, std::vector<uint8_t> &raster) {
    try {
        Finding finding;
        uint64_t standing = 0;
        HRESULT hr = find(stream, finding, standing);
        if (FAILED(hr))
            return hr;
        if (finding.verdict() == MPF_VERDICT_REFUSE)
            return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
        raster.assign(kRasterBytes, 0);
        return decodeFound(*finding.lib, finding.found, raster.data());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

} // namespace wic
