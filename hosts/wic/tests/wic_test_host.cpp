// SPDX-License-Identifier: MIT
// A host of the MacPaint codec through WIC alone, as any Windows program
// reads pictures; the codec's tests run it under wine.
//
//   wic_test_host registered CASES      every check, with the codec registered
//   wic_test_host unregistered FILE     the codec gone: not listed, not used
//   wic_test_host convert FILE OUT.pbm [REPEAT]
//                                       FILE through WIC into a binary PBM,
//                                       REPEAT times (for timing), once written
//
// CASES holds one case a line: "picture FILE PBM" (FILE must decode into
// exactly PBM's raster), "refused FILE" (a pattern of the codec's matches,
// but it is no MacPaint picture) or "unclaimed FILE" (no pattern matches).
// Every failed check prints one line; the exit status is 1 if any failed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Must stay equal to the DECODER_CLSID text that registration.cpp writes. The host includes none
// of the codec's headers, so a change on one side alone makes ourDecoder fail and checkListed miss
// the codec.
const CLSID kDecoderClsid = {0xff9489b8, 0x6a27, 0x48cc, {0x85, 0x2e, 0xd3, 0xdb, 0x63, 0x13, 0x36, 0x9a}};
// Compared with what the decoder itself reports and with the ContainerFormat value that
// writeOwnKeys registers, so it has to change together with the codec's constant of the same name.
const GUID kContainerFormat = {0x5cb5b491, 0x5938, 0x4b78, {0xa9, 0x4a, 0x75, 0x9d, 0x2b, 0x6d, 0x80, 0x9f}};

// A line is 576 / 8 = 72 whole bytes with no spare bits at its end, which is why full lines can be
// compared and inverted byte by byte.
constexpr UINT kWidth = 576;
constexpr UINT kHeight = 720;
constexpr UINT kLineBytes = 72;

// Shared by all the checks and only ever raised. registered() and unregistered() turn it into the
// exit status, while convert() reports its own errors.
int failures = 0;

// Counts the failure and carries on, so one run shows every failed check it reaches. It returns
// void so that a void check can end with "return fail(...)".
void fail(const std::string &what) {
    failures++;
    std::printf("FAIL: %s\n", what.c_str());
}

// The cast to unsigned keeps a failing, negative HRESULT at eight digits: E_INVALIDARG comes out
// as 0x80070057. That is 10 characters and a terminator, within the 16 available.
std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, static_cast<uint32_t>(hr));
    return text;
}

// Compares the exact code, not just success or failure: S_FALSE where S_OK is wanted counts as a
// failure too.
void expectHr(HRESULT got, HRESULT want, const std::string &what) {
    if (got != want)
        fail(what + ": " + hex(got) + ", want " + hex(want));
}

// Releases a COM pointer at the end of its scope.
template <typename T> struct Com {
    T *p = nullptr;
    Com() = default;
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    ~Com() { reset(); }
    void reset() {
        if (p)
            p->Release();
        // Cleared so that a later reset(), or the destructor, does not release the same reference
        // twice.
        p = nullptr;
    }
    // Releases what is held before giving out the address, so one Com can take the results of
    // several calls in turn, as the decoder in checkPicture and the item in checkListed's loop do,
    // without leaking the earlier ones.
    T **out() {
        reset();
        return &p;
    }
    void **outVoid() { return reinterpret_cast<void **>(out()); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The length -1 makes the conversion count the terminator, which the final resize drops again:
// "a.mac" converts to 6 characters and is cut to 5. The ANSI code page is used because the paths
// come from main's narrow arguments or from the case list.
std::wstring wide(const std::string &text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &result[0], length);
    result.resize(result.size() - 1);
    return result;
}

// A file that cannot be opened gives an empty vector, not an error; readPbm and its callers then
// report the picture as unusable.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The raster of a binary 576 x 720 PBM: 1 bits black. Empty if it is none.
std::vector<uint8_t> readPbm(const std::string &path) {
    std::vector<uint8_t> bytes = readFile(path);
    // The header is looked for in the first 64 bytes only. Copying them into a string gives sscanf
    // the terminator that the raw bytes lack.
    std::string head(bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 64)));
    unsigned width = 0, height = 0;
    int used = 0;
    // %n is not counted in sscanf's result, hence the 2. For "P4\n576 720\n", used is 10; one more
    // byte for the single whitespace after the height and 51840 of raster make 51851, and any
    // other file size is rejected. A header with a comment line in it is rejected as well.
    if (std::sscanf(head.c_str(), "P4 %u %u%n", &width, &height, &used) != 2 || width != kWidth ||
        height != kHeight || bytes.size() != static_cast<size_t>(used) + 1 + kLineBytes * kHeight)
        return {};
    return std::vector<uint8_t>(bytes.begin() + used + 1, bytes.end());
}

// The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 7 - 2 =
// 5. Nothing is range checked, so callers must keep x below 576 and y below 720.
bool rasterBlack(const std::vector<uint8_t> &raster, UINT x, UINT y) {
    return (raster[y * kLineBytes + x / 8] >> (7 - x % 8)) & 1;
}

// Created and released by main; the checks only borrow it, so none of them may run before main has
// made it.
IWICImagingFactory *factory = nullptr;

// The stream takes its own copy of the bytes, so a temporary vector may be passed. The caller owns
// the one reference returned, which is why it is stored straight into Com::p.
IStream *memoryStream(const std::vector<uint8_t> &bytes) {
    return SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
}

// A stream that answers Read and Seek alone, over bytes in memory; it can be
// told to fail every read once it stands at or past some position, or every
// seek.
class ReadSeekStream final : public IStream {
  public:
    // UINT64_MAX for failReadsAfter means that no read fails. The object starts with one
    // reference, so the result of new can go straight into a Com without an AddRef.
    ReadSeekStream(std::vector<uint8_t> bytes, uint64_t failReadsAfter, bool failSeeks)
        : bytes(std::move(bytes)), failReadsAfter(failReadsAfter), failSeeks(failSeeks) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        // Only IStream and the interfaces it derives from are granted, and one pointer serves all
        // three because they form a single inheritance chain.
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *object = static_cast<IStream *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references);
        // Nothing of the object may be touched after the delete, so the result comes from the
        // local copy of the count.
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG count, ULONG *got) override {
        // The limit is tested against the position before the read. With a limit of 65536, a first
        // read of 64 KiB from the start succeeds in full and the next one fails; with 0, the very
        // first read fails.
        if (position >= failReadsAfter)
            return STG_E_READFAULT;
        // A read that would cross the limit is cut short there, and the error comes from the
        // following read.
        uint64_t end = std::min<uint64_t>(bytes.size(), failReadsAfter);
        // Seek lets the position go past the end, where a read delivers no bytes instead of
        // letting the subtraction wrap around.
        ULONG n = position >= end ? 0 : static_cast<ULONG>(std::min<uint64_t>(count, end - position));
        memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (got)
            *got = n;
        // A short read is a success with S_FALSE, as at the end of a real stream; findFrom in
        // picture.cpp takes either that or the short count as the end.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *where) override {
        // This refuses even the zero move that merely asks for the position, which is the first
        // thing the codec's find() does with a stream.
        if (failSeeks)
            return STG_E_SEEKERROR;
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position)
                                                    : static_cast<LONGLONG>(bytes.size());
        // A move to before the start is refused and leaves the position as it was; a move past the
        // end is allowed.
        if (base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        position = static_cast<uint64_t>(base + move.QuadPart);
        if (where)
            where->QuadPart = position;
        return S_OK;
    }
    // From here on every method refuses, so a codec that came to depend on Stat, Clone or CopyTo
    // would fail the checks that use this stream.
    HRESULT STDMETHODCALLTYPE Write(const void *, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }

  private:
    // Private, so that the object can only live on the heap and only Release can end it.
    ~ReadSeekStream() = default;
    LONG references = 1;
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    uint64_t failReadsAfter;
    bool failSeeks;
};

// The codec's own decoder, made directly, not found by WIC.
HRESULT ourDecoder(IWICBitmapDecoder **decoder) {
    // Goes by the registered class key alone and skips WIC's pattern check. So it hands the codec
    // streams that no pattern matches, and it fails with REGDB_E_CLASSNOTREG once the codec is
    // unregistered.
    return CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                            reinterpret_cast<void **>(decoder));
}

// A zero move from the current position reports it without changing it. If the seek fails, the
// result is 0.
uint64_t streamPosition(IStream *stream) {
    ULARGE_INTEGER where{};
    LARGE_INTEGER none{};
    stream->Seek(none, STREAM_SEEK_CUR, &where);
    return where.QuadPart;
}

// The whole frame in BlackWhite, compared with the raster bit by bit.
void expectFrameEquals(IWICBitmapSource *source, const std::vector<uint8_t> &raster,
                       const std::string &what) {
    // Zeroed first, so that a GetSize or GetPixelFormat that fails and writes nothing shows up as
    // a wrong size or format without its result being tested.
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    source->GetSize(&width, &height);
    source->GetPixelFormat(&format);
    if (width != kWidth || height != kHeight || format != GUID_WICPixelFormatBlackWhite) {
        fail(what + ": " + std::to_string(width) + " x " + std::to_string(height) + ", or not BlackWhite");
        return;
    }
    std::vector<uint8_t> pixels(kLineBytes * kHeight);
    HRESULT hr = source->CopyPixels(nullptr, kLineBytes, static_cast<UINT>(pixels.size()), pixels.data());
    if (FAILED(hr))
        return fail(what + ": CopyPixels " + hex(hr));
    for (size_t i = 0; i < pixels.size(); i++)
        if (static_cast<uint8_t>(~pixels[i]) != raster[i])
            return fail(what + ": line " + std::to_string(i / kLineBytes + 1) + " differs from the raster");
}

// Through IWICFormatConverter into 32bppBGRA: black 0,0,0,255 and white
// 255,255,255,255, pixel for pixel.
void expectBgraEquals(IWICBitmapSource *frame, const std::vector<uint8_t> &raster, const std::string &what) {
    Com<IWICFormatConverter> converter;
    HRESULT hr = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    if (SUCCEEDED(hr))
        hr = converter->CopyPixels(nullptr, kWidth * 4, static_cast<UINT>(pixels.size()), pixels.data());
    if (FAILED(hr))
        return fail(what + ": to 32bppBGRA " + hex(hr));
    for (UINT y = 0; y < kHeight; y++)
        for (UINT x = 0; x < kWidth; x++) {
            // Four bytes a pixel in the order blue, green, red, alpha, with no padding between
            // lines: pixel (1, 1) starts at byte (576 + 1) * 4 = 2308.
            const uint8_t *p = &pixels[(size_t{y} * kWidth + x) * 4];
            uint8_t want = rasterBlack(raster, x, y) ? 0 : 255;
            if (p[0] != want || p[1] != want || p[2] != want || p[3] != 255)
                return fail(what + ": 32bppBGRA pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") is not " + (want ? "white" : "black"));
        }
}

// Through IWICBitmapScaler: nearest neighbour at 1:1 and at 2x gives the
// raster's pixels; a Fant halving gives the size asked for.
void expectScaled(IWICBitmapSource *frame, const std::vector<uint8_t> &raster, const std::string &what) {
    for (UINT factor : {1u, 2u}) {
        Com<IWICBitmapScaler> scaler;
        Com<IWICFormatConverter> converter;
        HRESULT hr = factory->CreateBitmapScaler(scaler.out());
        if (SUCCEEDED(hr))
            hr = scaler->Initialize(frame, kWidth * factor, kHeight * factor,
                                    WICBitmapInterpolationModeNearestNeighbor);
        if (SUCCEEDED(hr))
            hr = factory->CreateFormatConverter(converter.out());
        // The converter pulls from the scaler and the scaler from the frame, so the CopyPixels
        // below drives the codec with whatever rectangles WIC's own scaler chooses to ask for.
        if (SUCCEEDED(hr))
            hr = converter->Initialize(scaler.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
        UINT width = 0, height = 0;
        if (SUCCEEDED(hr))
            hr = converter->GetSize(&width, &height);
        const UINT stride = kWidth * factor * 4;
        std::vector<uint8_t> pixels(size_t{stride} * kHeight * factor);
        if (SUCCEEDED(hr))
            hr = converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data());
        std::string how = what + ": scaled " + std::to_string(factor) + "x";
        if (FAILED(hr))
            return fail(how + " " + hex(hr));
        if (width != kWidth * factor || height != kHeight * factor)
            return fail(how + ": " + std::to_string(width) + " x " + std::to_string(height));
        // Each source pixel becomes a factor by factor block, so at 2x the pixel (5, 3) must equal
        // the raster's (2, 1). Only the blue byte is compared here; expectBgraEquals looks at all
        // four.
        for (UINT y = 0; y < height; y++)
            for (UINT x = 0; x < width; x++)
                if (pixels[size_t{y} * stride + size_t{x} * 4] !=
                    (rasterBlack(raster, x / factor, y / factor) ? 0 : 255))
                    return fail(how + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") differs");
    }
    // Fant averages neighbouring pixels into values the raster does not hold, so only the size is
    // checked, 288 x 360.
    Com<IWICBitmapScaler> half;
    UINT width = 0, height = 0;
    HRESULT hr = factory->CreateBitmapScaler(half.out());
    if (SUCCEEDED(hr))
        hr = half->Initialize(frame, kWidth / 2, kHeight / 2, WICBitmapInterpolationModeFant);
    if (SUCCEEDED(hr))
        hr = half->GetSize(&width, &height);
    if (FAILED(hr) || width != kWidth / 2 || height != kHeight / 2)
        fail(what + ": Fant halving " + hex(hr) + ", " + std::to_string(width) + " x " +
             std::to_string(height));
}

// A decoder WIC chose must be ours, with one frame that equals the raster.
void expectOurPicture(IWICBitmapDecoder *decoder, const std::vector<uint8_t> &raster, const std::string &what,
                      bool deep) {
    // Stays all zero if GetContainerFormat fails, which then counts as another container format.
    GUID format{};
    decoder->GetContainerFormat(&format);
    if (format != kContainerFormat)
        return fail(what + ": WIC chose a decoder of another container format");
    UINT frames = 0;
    expectHr(decoder->GetFrameCount(&frames), S_OK, what + ": GetFrameCount");
    if (frames != 1)
        fail(what + ": " + std::to_string(frames) + " frames");
    Com<IWICBitmapFrameDecode> frame;
    HRESULT hr = decoder->GetFrame(0, frame.out());
    if (FAILED(hr))
        return fail(what + ": GetFrame " + hex(hr));
    expectFrameEquals(frame.p, raster, what);
    // The conversions and scalings are slow and do not depend on how the decoder was opened, so
    // checkPicture asks for them only once for each file.
    if (deep) {
        expectBgraEquals(frame.p, raster, what);
        expectScaled(frame.p, raster, what);
    }
}

void checkPicture(const std::string &file, const std::string &pbm) {
    std::vector<uint8_t> raster = readPbm(pbm);
    if (raster.empty())
        return fail(pbm + ": not a binary 576 x 720 PBM");
    std::vector<uint8_t> bytes = readFile(file);

    Com<IWICBitmapDecoder> decoder;
    // By file name, WIC opens the file and picks the decoder itself, so this takes the registered
    // patterns and the registered class together.
    HRESULT hr = factory->CreateDecoderFromFilename(wide(file).c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(hr))
        fail(file + ": CreateDecoderFromFilename " + hex(hr));
    else
        expectOurPicture(decoder.p, raster, file + " (by name)", true);

    Com<IStream> stream;
    stream.p = memoryStream(bytes);
    hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(hr))
        fail(file + ": CreateDecoderFromStream " + hex(hr));
    else
        expectOurPicture(decoder.p, raster, file + " (from memory)", false);

    // The picture 1000 bytes into a stream that can only read and seek,
    // handed to the codec standing there: it starts where the stream stands.
    std::vector<uint8_t> shifted(1000 + bytes.size(), 0x5A);
    // The filler is not zero, so no pattern matches at the stream's start, and 1000 lies beyond
    // kPatternsEnd (128 + 512 = 640). The codec therefore has no ground for taking the picture to
    // begin at 0.
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1000);
    Com<IStream> inside;
    inside.p = new ReadSeekStream(shifted, UINT64_MAX, false);
    LARGE_INTEGER at;
    at.QuadPart = 1000;
    inside->Seek(at, STREAM_SEEK_SET, nullptr);
    hr = ourDecoder(decoder.out());
    DWORD capability = 0;
    // The same decoder and stream go on to Initialize without a rewind, so QueryCapability has to
    // leave the stream at 1000 or Initialize would start in the wrong place.
    if (SUCCEEDED(hr))
        hr = decoder->QueryCapability(inside.p, &capability);
    if (SUCCEEDED(hr) && streamPosition(inside.p) != 1000)
        fail(file + ": QueryCapability moved the stream to " + std::to_string(streamPosition(inside.p)));
    // Either flag will do: with a single frame, all images and some images come to the same.
    if (SUCCEEDED(hr) && !(capability & (WICBitmapDecoderCapabilityCanDecodeAllImages |
                                         WICBitmapDecoderCapabilityCanDecodeSomeImages)))
        fail(file + ": QueryCapability says it cannot decode it");
    if (SUCCEEDED(hr))
        hr = decoder->Initialize(inside.p, WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr))
        fail(file + ": 1000 bytes into a read-and-seek stream: " + hex(hr));
    else
        expectOurPicture(decoder.p, raster, file + " (1000 bytes into a stream)", false);
}

// WIC must give no picture for the file. Where no pattern of the codec's
// matches, no decoder is found; where one does, wine's factory stops at the
// first decoder whose pattern matched and answers with its Initialize error,
// which is the codec's refusal (Windows goes on to the other decoders and
// then finds none).
void expectNoDecoder(HRESULT hr, bool offeredToCodec, const std::string &what) {
    // The codec's own refusal is accepted only for files that one of its patterns matches. For an
    // unclaimed file it would mean that WIC offered the codec something it should never have seen.
    if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || (offeredToCodec && hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT))
        return;
    fail(what + ": " + hex(hr) + ", want " + hex(WINCODEC_ERR_COMPONENTNOTFOUND) +
         (offeredToCodec ? " or " + hex(WINCODEC_ERR_UNKNOWNIMAGEFORMAT) : ""));
}

void checkRefused(const std::string &file, bool offeredToCodec) {
    Com<IWICBitmapDecoder> decoder;
    expectNoDecoder(factory->CreateDecoderFromFilename(wide(file).c_str(), nullptr, GENERIC_READ,
                                                       WICDecodeMetadataCacheOnDemand, decoder.out()),
                    offeredToCodec, file + ": CreateDecoderFromFilename");
    Com<IStream> stream;
    stream.p = memoryStream(readFile(file));
    expectNoDecoder(
        factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
        offeredToCodec, file + ": CreateDecoderFromStream");
    // Starts as 1, so that a QueryCapability which returns S_OK without writing the result fails
    // the test for 0.
    DWORD capability = 1;
    // Asks the codec directly, for refused and unclaimed files alike: its own recognition must
    // turn them down even when no pattern has kept them away.
    if (SUCCEEDED(ourDecoder(decoder.out()))) {
        LARGE_INTEGER start{};
        // The factory's attempt above may have left the stream anywhere. It is rewound here and
        // again before Initialize, so that both calls judge the file from its first byte.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        expectHr(decoder->QueryCapability(stream.p, &capability), S_OK, file + ": QueryCapability");
        if (capability != 0)
            fail(file + ": QueryCapability claims it");
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        expectHr(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand),
                 WINCODEC_ERR_UNKNOWNIMAGEFORMAT, file + ": Initialize");
    }
}

// The codec among WIC's decoders, with the properties it registered.
void checkListed(bool wantListed) {
    Com<IEnumUnknown> components;
    HRESULT hr =
        factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, components.out());
    if (FAILED(hr))
        return fail("CreateComponentEnumerator " + hex(hr));
    bool listed = false;
    Com<IUnknown> item;
    ULONG got = 0;
    // The enumerator answers S_FALSE once nothing is left. Each turn's item.out() releases the
    // component of the turn before.
    while (components->Next(1, item.out(), &got) == S_OK && got == 1) {
        Com<IWICBitmapDecoderInfo> info;
        CLSID clsid{};
        // A component without decoder information, or with another CLSID, is simply passed over.
        if (FAILED(item->QueryInterface(IID_IWICBitmapDecoderInfo, info.outVoid())) ||
            FAILED(info->GetCLSID(&clsid)) || clsid != kDecoderClsid)
            continue;
        listed = true;
        wchar_t text[256] = {};
        UINT length = 0;
        GUID guid{};
        // The texts wanted here and below repeat what writeOwnKeys puts under the codec's CLSID
        // key, so a change to FriendlyName, FileExtensions or MimeTypes there needs the same
        // change here.
        info->GetFriendlyName(256, text, &length);
        if (std::wstring(text) != L"MacPaint Decoder")
            fail("the listed decoder's friendly name");
        info->GetFileExtensions(256, text, &length);
        if (std::wstring(text) != L".mac,.pntg,.pnt")
            fail("the listed decoder's file extensions");
        info->GetMimeTypes(256, text, &length);
        if (std::wstring(text) != L"image/x-macpaint")
            fail("the listed decoder's MIME types");
        if (FAILED(info->GetContainerFormat(&guid)) || guid != kContainerFormat)
            fail("the listed decoder's container format");
        UINT formats = 0;
        // The count returned is that of all the registered formats, not only of those that fit the
        // buffer, so 1 shows that BlackWhite is the only one.
        if (FAILED(info->GetPixelFormats(1, &guid, &formats)) || formats != 1 ||
            guid != GUID_WICPixelFormatBlackWhite)
            fail("the listed decoder's pixel formats");
    }
    if (listed != wantListed)
        fail(wantListed ? "WIC does not list the codec among its decoders"
                        : "WIC still lists the codec after unregistering");
}

// Other formats, made here through WIC's own encoders, still go to their
// own decoders and come out as they went in.
void checkOtherFormats(const std::string &folder) {
    const struct {
        const GUID *container;
        const char *name;
    } formats[] = {{&GUID_ContainerFormatPng, "other.png"}, {&GUID_ContainerFormatBmp, "other.bmp"}};
    constexpr UINT side = 16;
    std::vector<uint8_t> pixels(side * side * 3);
    // The bytes wrap at 256, so index 37 gives 259 - 256 = 3. Lines are 48 bytes long and no two
    // of the 16 come out alike, so swapped lines or colour channels would show.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i * 7);
    for (const auto &format : formats) {
        std::string path = folder + "/" + format.name;
        Com<IWICStream> file;
        Com<IWICBitmapEncoder> encoder;
        Com<IWICBitmapFrameEncode> frame;
        WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
        // Each step runs only if the one before succeeded, so hr ends up holding the first
        // failure.
        HRESULT hr = factory->CreateStream(file.out());
        if (SUCCEEDED(hr))
            hr = file->InitializeFromFilename(wide(path).c_str(), GENERIC_WRITE);
        if (SUCCEEDED(hr))
            hr = factory->CreateEncoder(*format.container, nullptr, encoder.out());
        if (SUCCEEDED(hr))
            hr = encoder->Initialize(file.p, WICBitmapEncoderNoCache);
        if (SUCCEEDED(hr))
            hr = encoder->CreateNewFrame(frame.out(), nullptr);
        if (SUCCEEDED(hr))
            hr = frame->Initialize(nullptr);
        if (SUCCEEDED(hr))
            hr = frame->SetSize(side, side);
        if (SUCCEEDED(hr))
            hr = frame->SetPixelFormat(&pixelFormat);
        // SetPixelFormat may replace the format asked for with the nearest one the encoder
        // supports. The bytes are 24bppBGR, so any substitution has to end the attempt.
        if (SUCCEEDED(hr) && pixelFormat != GUID_WICPixelFormat24bppBGR)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = frame->WritePixels(side, side * 3, static_cast<UINT>(pixels.size()), pixels.data());
        // The frame has to be committed before the encoder, whose Commit finishes the file.
        if (SUCCEEDED(hr))
            hr = frame->Commit();
        if (SUCCEEDED(hr))
            hr = encoder->Commit();
        // Released here rather than at the end of the scope, so that the file is closed before the
        // decoder opens it by name below.
        frame.reset();
        encoder.reset();
        file.reset();
        if (FAILED(hr)) {
            fail(path + ": cannot make it through WIC's encoder: " + hex(hr));
            continue;
        }
        Com<IWICBitmapDecoder> decoder;
        Com<IWICBitmapFrameDecode> decoded;
        GUID container{};
        std::vector<uint8_t> back(pixels.size());
        hr = factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.out());
        if (SUCCEEDED(hr))
            hr = decoder->GetContainerFormat(&container);
        // Pixels that come back right are not enough: the decoder must also be the format's own,
        // not some other that happened to accept the file.
        if (SUCCEEDED(hr) && container != *format.container)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = decoder->GetFrame(0, decoded.out());
        if (SUCCEEDED(hr))
            hr = decoded->CopyPixels(nullptr, side * 3, static_cast<UINT>(back.size()), back.data());
        if (FAILED(hr) || back != pixels)
            fail(path + ": not decoded by its own decoder into its pixels: " + hex(hr));
    }
}

// CopyPixels over rectangles at every bit offset and odd strides, against
// the raster; and the errors WIC defines for bad arguments.
void checkCopyPixels(const std::string &file, const std::string &pbm) {
    std::vector<uint8_t> raster = readPbm(pbm);
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    HRESULT hr = factory->CreateDecoderFromFilename(wide(file).c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, decoder.out());
    if (SUCCEEDED(hr))
        hr = decoder->GetFrame(0, frame.out());
    if (FAILED(hr) || raster.empty())
        return fail(file + ": no frame for the CopyPixels checks: " + hex(hr));

    double dpiX = 0, dpiY = 0;
    frame->GetResolution(&dpiX, &dpiY);
    if (dpiX != 72.0 || dpiY != 72.0)
        fail("the frame's resolution is not 72 dpi");

    // The rectangles start at bits 0, 1, 2, 3, 5 and 7 of a byte. Among them are the very last
    // pixel, two that end at the right edge (13 + 563 and 570 + 6 are both 576), one aligned to
    // bytes and one that ends at the last line.
    const WICRect rects[] = {{0, 0, 576, 720},  {1, 0, 9, 1},   {7, 3, 1, 5},   {575, 719, 1, 1},
                             {13, 100, 563, 7}, {570, 5, 6, 9}, {8, 8, 64, 64}, {3, 700, 500, 20}};
    for (const WICRect &rect : rects) {
        // Rounded up to whole bytes: a width of 9 needs 2 bytes a line, which makes the stride 5.
        UINT rowBytes = (static_cast<UINT>(rect.Width) + 7) / 8;
        UINT stride = rowBytes + 3; // room that must stay untouched
        std::vector<uint8_t> out(size_t{stride} * static_cast<size_t>(rect.Height), 0xA5);
        std::string what = "CopyPixels of (" + std::to_string(rect.X) + ", " + std::to_string(rect.Y) + ", " +
                           std::to_string(rect.Width) + ", " + std::to_string(rect.Height) + ")";
        hr = frame->CopyPixels(&rect, stride, static_cast<UINT>(out.size()), out.data());
        if (FAILED(hr)) {
            fail(what + ": " + hex(hr));
            continue;
        }
        bool same = true;
        for (INT y = 0; y < rect.Height && same; y++) {
            const uint8_t *row = &out[size_t{stride} * static_cast<size_t>(y)];
            for (INT x = 0; x < rect.Width && same; x++) {
                // The output counts bits from the rectangle's own left edge: for the rectangle at
                // x = 7, the first bit of a row is the raster's pixel 7. One side says white and
                // the other black, so the two must differ.
                bool white = (row[x / 8] >> (7 - x % 8)) & 1;
                same = white !=
                       rasterBlack(raster, static_cast<UINT>(rect.X + x), static_cast<UINT>(rect.Y + y));
            }
            // Only whole bytes beyond the row are held to the 0xA5 fill; the unused low bits of a
            // row's last byte are not compared.
            for (UINT pad = rowBytes; pad < stride && same; pad++)
                same = row[pad] == 0xA5;
        }
        if (!same)
            fail(what + ": pixels differ from the raster, or the stride's padding was written");
    }

    std::vector<uint8_t> buffer(kLineBytes * kHeight);
    const UINT size = static_cast<UINT>(buffer.size());
    // Each case is meant to break a single rule. The wide rectangle gets a stride of 73 and 51840
    // + 720 = 73 * 720 bytes, so that only its width can be at fault. That size is more than the
    // buffer really has, so the call must refuse before it writes.
    const struct {
        WICRect rect;
        UINT stride, bytes;
        bool nullBuffer;
        HRESULT want;
        const char *what;
    } errors[] = {
        {{0, 0, 577, 720},
         kLineBytes + 1,
         size + 720,
         false,
         E_INVALIDARG,
         "a rectangle wider than the frame"},
        {{0, 1, 576, 720}, kLineBytes, size, false, E_INVALIDARG, "a rectangle below the frame"},
        {{-1, 0, 8, 8}, kLineBytes, size, false, E_INVALIDARG, "a rectangle left of the frame"},
        {{576, 0, 1, 1}, kLineBytes, size, false, E_INVALIDARG, "a rectangle right of the frame"},
        {{0, 0, 576, 720}, kLineBytes - 1, size, false, WINCODEC_ERR_INSUFFICIENTBUFFER, "a short stride"},
        {{0, 0, 576, 720}, kLineBytes, size - 1, false, WINCODEC_ERR_INSUFFICIENTBUFFER, "a short buffer"},
        {{0, 0, 576, 720}, kLineBytes, size, true, E_INVALIDARG, "a null buffer"},
    };
    for (const auto &e : errors)
        expectHr(frame->CopyPixels(&e.rect, e.stride, e.bytes, e.nullBuffer ? nullptr : buffer.data()),
                 e.want, std::string("CopyPixels with ") + e.what);
    // A null rectangle stands for the whole frame, so this reaches the null buffer check without a
    // rectangle to validate first.
    expectHr(frame->CopyPixels(nullptr, kLineBytes, size, nullptr), E_INVALIDARG,
             "CopyPixels of all into null");

    // The decoder's optional parts and its states.
    Com<IWICBitmapSource> none;
    Com<IWICPalette> palette;
    // A real palette is passed to CopyPalette below, so that its error speaks of the frame's lack
    // of a palette and not of a null argument.
    factory->CreatePalette(palette.out());
    expectHr(decoder->GetThumbnail(none.out()), WINCODEC_ERR_CODECNOTHUMBNAIL, "the decoder's GetThumbnail");
    expectHr(decoder->GetPreview(none.out()), WINCODEC_ERR_UNSUPPORTEDOPERATION, "GetPreview");
    expectHr(frame->GetThumbnail(none.out()), WINCODEC_ERR_CODECNOTHUMBNAIL, "the frame's GetThumbnail");
    expectHr(frame->CopyPalette(palette.p), WINCODEC_ERR_PALETTEUNAVAILABLE, "the frame's CopyPalette");
    Com<IWICBitmapFrameDecode> second;
    expectHr(decoder->GetFrame(1, second.out()), WINCODEC_ERR_FRAMEMISSING, "GetFrame(1)");
    Com<IStream> stream;
    // A good picture at its start, so that the only thing wrong with the second Initialize is that
    // the decoder already has one.
    stream.p = memoryStream(readFile(file));
    expectHr(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE,
             "a second Initialize");
    Com<IWICBitmapDecoderInfo> info;
    CLSID clsid{};
    hr = decoder->GetDecoderInfo(info.out());
    if (FAILED(hr) || FAILED(info->GetCLSID(&clsid)) || clsid != kDecoderClsid)
        fail("GetDecoderInfo does not name the codec: " + hex(hr));

    // A decoder that never sees Initialize; the one above already holds a picture and cannot show
    // this state.
    Com<IWICBitmapDecoder> fresh;
    UINT count = 0;
    if (SUCCEEDED(ourDecoder(fresh.out()))) {
        expectHr(fresh->GetFrameCount(&count), WINCODEC_ERR_NOTINITIALIZED,
                 "GetFrameCount before Initialize");
        expectHr(fresh->GetFrame(0, second.out()), WINCODEC_ERR_NOTINITIALIZED, "GetFrame before Initialize");
    } else {
        fail("CoCreateInstance of the codec's class");
    }
}

// Streams that fail: at the first read, after the first 64 KiB, or at every
// seek. Each is the stream's HRESULT from Initialize, never a crash or a
// picture.
void checkFailingStreams(const std::string &file) {
    std::vector<uint8_t> bytes = readFile(file);
    // The added zeros bring any file above 65536 bytes, so the codec's first 64 KiB read is filled
    // completely and it has to read again. Without them a small file could end before the read
    // that is meant to fail.
    bytes.resize(bytes.size() + 100000); // long enough to be read in more than one go
    const struct {
        uint64_t failReadsAfter;
        bool failSeeks;
        HRESULT want;
        const char *what;
    } cases[] = {
        {0, false, STG_E_READFAULT, "a stream whose first read fails"},
        {65536, false, STG_E_READFAULT, "a stream whose reads fail after 64 KiB"},
        {UINT64_MAX, true, STG_E_SEEKERROR, "a stream that cannot seek"},
    };
    for (const auto &c : cases) {
        Com<IWICBitmapDecoder> decoder;
        Com<IStream> stream;
        stream.p = new ReadSeekStream(bytes, c.failReadsAfter, c.failSeeks);
        if (FAILED(ourDecoder(decoder.out())))
            return fail("CoCreateInstance of the codec's class");
        // The codec has to pass on the stream's own error, not replace it with one of WIC's.
        expectHr(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), c.want, c.what);
        UINT count = 0;
        // A failed Initialize must leave the decoder as if it had never been called, with no
        // half-made picture to hand out.
        expectHr(decoder->GetFrameCount(&count), WINCODEC_ERR_NOTINITIALIZED,
                 std::string("GetFrameCount after ") + c.what);
    }
}

int registered(const std::string &casesPath) {
    checkListed(true);
    std::ifstream cases(casesPath);
    std::string line, firstPicture, firstPbm;
    size_t pictures = 0, refused = 0;
    while (std::getline(cases, line)) {
        std::istringstream words(line);
        std::string kind, file, pbm;
        // Words are split at white space, so paths in the case list cannot contain any. For
        // "refused" and "unclaimed" lines pbm stays empty, and lines of any other kind are passed
        // over.
        words >> kind >> file >> pbm;
        if (kind == "picture") {
            checkPicture(file, pbm);
            // The CopyPixels and failing stream checks examine the codec rather than a particular
            // file, so the first picture is enough for them.
            if (firstPicture.empty()) {
                firstPicture = file;
                firstPbm = pbm;
            }
            pictures++;
        } else if (kind == "refused" || kind == "unclaimed") {
            checkRefused(file, kind == "refused");
            refused++;
        }
    }
    // Without this, a case list that is empty or cannot be opened would pass with nothing decoded.
    if (firstPicture.empty())
        fail(casesPath + ": no pictures");
    else {
        checkCopyPixels(firstPicture, firstPbm);
        checkFailingStreams(firstPicture);
        // The other formats' files are written beside the case list and left there: "t/cases.txt"
        // gives the folder "t". Both kinds of slash are recognised.
        std::string folder = casesPath.substr(0, casesPath.find_last_of("/\\"));
        checkOtherFormats(folder);
    }
    std::printf("%zu pictures, %zu refused files, %d failures\n", pictures, refused, failures);
    return failures ? 1 : 0;
}

int unregistered(const std::string &file) {
    checkListed(false);
    Com<IWICBitmapDecoder> decoder;
    // Here the codec's own refusal is not accepted, unlike in expectNoDecoder: with the
    // registration gone, WIC must not reach the codec at all.
    expectHr(factory->CreateDecoderFromFilename(wide(file).c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.out()),
             WINCODEC_ERR_COMPONENTNOTFOUND, file + " after unregistering");
    expectHr(ourDecoder(decoder.out()), REGDB_E_CLASSNOTREG, "CoCreateInstance after unregistering");
    return failures ? 1 : 0;
}

// Decodes FILE through WIC `repeat` times and writes the picture as a PBM;
// prints the time per decode, from the factory's call to the last pixel.
int convert(const std::string &file, const std::string &out, int repeat) {
    std::vector<uint8_t> pixels(kLineBytes * kHeight);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; i++) {
        // Declared inside the loop, so each round makes and releases its own decoder and frame and
        // nothing decoded carries over to the next.
        Com<IWICBitmapDecoder> decoder;
        Com<IWICBitmapFrameDecode> frame;
        HRESULT hr = factory->CreateDecoderFromFilename(wide(file).c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, decoder.out());
        if (SUCCEEDED(hr))
            hr = decoder->GetFrame(0, frame.out());
        if (SUCCEEDED(hr))
            hr = frame->CopyPixels(nullptr, kLineBytes, static_cast<UINT>(pixels.size()), pixels.data());
        if (FAILED(hr)) {
            std::fprintf(stderr, "wic_test_host: %s: %s\n", file.c_str(), hex(hr).c_str());
            return 1;
        }
    }
    // The clock stops before the file is written, so the time covers decoding only: 0.5 seconds
    // for 100 rounds prints as 5000.0 us each.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d decodes, %.1f us each\n", repeat, seconds * 1e6 / repeat);
    FILE *pbm = std::fopen(out.c_str(), "wb");
    if (!pbm)
        return 1;
    // The same header form that readPbm accepts, with a single newline between the height and the
    // raster.
    std::fprintf(pbm, "P4\n%u %u\n", kWidth, kHeight);
    for (uint8_t &byte : pixels)
        byte = static_cast<uint8_t>(~byte); // WIC's 0 is black, the PBM's 1
    bool written = std::fwrite(pixels.data(), pixels.size(), 1, pbm) == 1;
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and an error while flushing the last bytes also gives status 1.
    return std::fclose(pbm) == 0 && written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // A wrong command line exits with 2, before any COM call, so that it can be told from the 1 of
    // a failed check.
    if (!((mode == "registered" || mode == "unregistered") && argc == 3) &&
        !(mode == "convert" && (argc == 4 || argc == 5))) {
        std::fprintf(
            stderr,
            "usage: wic_test_host registered CASES | unregistered FILE | convert FILE OUT.pbm [REPEAT]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void **>(&factory)))) {
        std::fprintf(stderr, "wic_test_host: no WIC imaging factory\n");
        return 1;
    }
    int status = mode == "registered"     ? registered(argv[2])
                 : mode == "unregistered" ? unregistered(argv[2])
                                          : convert(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 1);
    // The checks hold their COM pointers in local Com objects, all released by now. The factory
    // has to go as well before CoUninitialize, after which it could no longer be released
    // properly.
    factory->Release();
    CoUninitialize();
    return status;
}
