// SPDX-License-Identifier: MIT
// The WIC decoder and its one frame. Initialize reads the caller's stream and
// decodes the picture at once (it is 51,840 bytes); the frame then copies
// from that raster, which never changes, so frames and decoder may be used
// from any thread.
#include <memory>
#include <new>
#include <vector>

#include "macpaint_finder.h"
#include "picture.h"
#include "wic_codec.h"

namespace wic {

namespace {

using Raster = std::shared_ptr<const std::vector<uint8_t>>;

// GetResolution reports this for both axes. It gives the picture a physical size, so 144 dots
// measure 2 inches, and has no effect on the pixels copied.
constexpr double kDotsPerInch = 72.0;

// Copies `rect` of the raster into `buffer` as WIC's BlackWhite format, 1 bit
// a pixel, 0 black; the raster's 1 bits are black, so every bit is inverted.
// The bits after the last pixel of a row are 0.
HRESULT copyPixels(const uint8_t *raster, const WICRect *rect, UINT stride, UINT bufferBytes, BYTE *buffer) {
    // A null rect asks for the whole picture.
    const WICRect whole{0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT};
    const WICRect &r = rect ? *rect : whole;
    // The negative tests come first, so the subtractions cannot overflow. Writing the test as X +
    // Width could overflow for a huge X and let a bad rectangle through.
    if (!buffer || r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || r.X > MACPAINT_WIDTH - r.Width ||
        r.Y > MACPAINT_HEIGHT - r.Height)
        return E_INVALIDARG;
    // An empty rectangle succeeds without touching the buffer. The code below relies on this:
    // Height - 1 must not go negative, and out[rowBytes - 1] needs at least one byte in the row.
    if (r.Width == 0 || r.Height == 0)
        return S_OK;
    const UINT rowBytes = (static_cast<UINT>(r.Width) + 7) / 8;
    // The last row needs only its own bytes, not a full stride. For 10 pixels by 3 rows at stride
    // 4, rowBytes is 2 and the buffer must hold 4 * 2 + 2 = 10 bytes. The sum is done in 64 bits
    // because stride times height can exceed 32.
    if (stride < rowBytes ||
        uint64_t{stride} * static_cast<uint64_t>(r.Height - 1) + rowBytes > uint64_t{bufferBytes})
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    // The rectangle may start inside a byte. For X = 10, first is 1 and shift is 2, so each output
    // byte joins the low 6 bits of one raster byte to the top 2 bits of the next.
    const unsigned shift = static_cast<unsigned>(r.X) % 8;
    const size_t first = static_cast<size_t>(r.X) / 8;
    const unsigned tailBits = static_cast<unsigned>(r.Width) % 8;
    // Keeps the used bits of the last byte, counted from the top. Width 10 leaves tailBits 2, and
    // 0xFF << 6 cut to a byte is 0xC0. A width that is a multiple of 8 keeps the whole byte.
    const BYTE tailMask = tailBits ? static_cast<BYTE>(0xFF << (8 - tailBits)) : 0xFF;
    for (INT y = 0; y < r.Height; y++) {
        const uint8_t *line = raster + static_cast<size_t>(r.Y + y) * MACPAINT_LINE_BYTES;
        BYTE *out = buffer + size_t{stride} * static_cast<size_t>(y);
        for (UINT i = 0; i < rowBytes; i++) {
            size_t at = first + i;
            unsigned bits = static_cast<unsigned>(line[at]) << shift;
            // The last byte of a line has no right neighbour. Without the bound the copy would
            // take bits from the next line, or read past the raster on the last one. The bits left
            // empty lie beyond the picture's right edge and are masked off below.
            if (shift && at + 1 < MACPAINT_LINE_BYTES)
                bits |= static_cast<unsigned>(line[at + 1]) >> (8 - shift);
            // The cast also drops the bits that the shift pushed above the low 8.
            out[i] = static_cast<BYTE>(~bits);
        }
        // This must follow the inversion, which turns unused 0 bits into 1. Bytes between rowBytes
        // and stride are left as the caller had them.
        out[rowBytes - 1] &= tailMask;
    }
    return S_OK;
}

// The reference count and the object count shared by both classes.
class Counted {
  public:
    // Each living decoder or frame adds one to the count that DllCanUnloadNow checks, so the DLL
    // reports itself busy until the last one is destroyed.
    Counted() { objectCreated(); }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    // Virtual because release deletes through this base; the derived destructor must run to let go
    // of the raster.
    virtual ~Counted() { objectDestroyed(); }

  protected:
    ULONG addRef() { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    // The result comes from the local copy, since the object may be gone after the delete.
    ULONG release() {
        LONG left = InterlockedDecrement(&references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

  private:
    // Starts at 1: whoever creates the object owns that first reference and must release it or
    // hand it on.
    LONG references = 1;
};

// A frame holds its own share of the raster and no pointer to the decoder, so it stays usable
// after the decoder is released.
class Frame final : public IWICBitmapFrameDecode, Counted {
  public:
    explicit Frame(Raster raster) : raster(std::move(raster)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode) {
            *object = static_cast<IWICBitmapFrameDecode *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE GetSize(UINT *width, UINT *height) override {
        if (!width || !height)
            return E_INVALIDARG;
        *width = MACPAINT_WIDTH;
        *height = MACPAINT_HEIGHT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID *format) override {
        if (!format)
            return E_INVALIDARG;
        *format = GUID_WICPixelFormatBlackWhite;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double *dpiX, double *dpiY) override {
        if (!dpiX || !dpiY)
            return E_INVALIDARG;
        *dpiX = kDotsPerInch;
        *dpiY = kDotsPerInch;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette *) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *rect, UINT stride, UINT bufferBytes,
                                         BYTE *buffer) override {
        // The raster is never written once a frame has it, so copies need no lock.
        return copyPixels(raster->data(), rect, stride, bufferBytes, buffer);
    }

    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader **reader) override {
        if (reader)
            *reader = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext **, UINT *actual) override {
        if (!actual)
            return E_INVALIDARG;
        *actual = 0; // the picture names no colour space
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource **thumbnail) override {
        if (thumbnail)
            *thumbnail = nullptr;
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }

  private:
    // Private, so that objects end through Release and cannot be deleted directly or placed on the
    // stack.
    ~Frame() override = default;
    Raster raster;
};

class Decoder final : public IWICBitmapDecoder, Counted {
  public:
    Decoder() { InitializeSRWLock(&lock); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder) {
            *object = static_cast<IWICBitmapDecoder *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE QueryCapability(IStream *stream, DWORD *capability) override {
        if (!stream || !capability)
            return E_INVALIDARG;
        // Starts as a refusal, so the capability is 0 if judgeStream fails without giving a
        // verdict. The capability is written even when the result is a failure.
        uint32_t verdict = MPF_VERDICT_REFUSE;
        HRESULT hr = judgeStream(stream, &verdict);
        *capability = verdict == MPF_VERDICT_CONVERT    ? WICBitmapDecoderCapabilityCanDecodeAllImages
                      : verdict == MPF_VERDICT_DOUBTFUL ? WICBitmapDecoderCapabilityCanDecodeSomeImages
                                                        : 0;
        return hr;
    }
    // Decoding runs outside the lock, so a slow stream does not hold up GetFrame or GetFrameCount.
    // If two calls race, both decode, the first to take the lock stores its raster, and the other
    // gets WINCODEC_ERR_WRONGSTATE. A failed decode stores nothing, so Initialize may be called
    // again.
    HRESULT STDMETHODCALLTYPE Initialize(IStream *stream, WICDecodeOptions) override {
        if (!stream)
            return E_INVALIDARG;
        // The allocations here can throw, and a C++ exception must not cross a COM interface.
        try {
            std::vector<uint8_t> decoded;
            HRESULT hr = decodeStream(stream, decoded);
            if (FAILED(hr))
                return hr;
            Raster made = std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
            AcquireSRWLockExclusive(&lock);
            // The raster is set once and never replaced, so frames made at different times share
            // the same pixels. Nothing between taking and freeing the lock can throw, which is why
            // no guard object is needed.
            bool first = !raster;
            if (first)
                raster = std::move(made);
            ReleaseSRWLockExclusive(&lock);
            return first ? S_OK : WINCODEC_ERR_WRONGSTATE;
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID *format) override {
        if (!format)
            return E_INVALIDARG;
        *format = kContainerFormat;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo **info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        IWICImagingFactory *factory = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void **>(&factory));
        if (FAILED(hr))
            return hr;
        IWICComponentInfo *component = nullptr;
        // The information comes from WIC's own record of this class id, so the call depends on the
        // codec being registered.
        hr = factory->CreateComponentInfo(kDecoderClsid, &component);
        factory->Release();
        if (FAILED(hr))
            return hr;
        // On success the caller gets a reference of its own, so the component can be released
        // either way.
        hr = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void **>(info));
        component->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette *) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader **reader) override {
        if (reader)
            *reader = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource **preview) override {
        if (preview)
            *preview = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext **, UINT *actual) override {
        if (actual)
            *actual = 0;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource **thumbnail) override {
        if (thumbnail)
            *thumbnail = nullptr;
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT *count) override {
        if (!count)
            return E_INVALIDARG;
        if (!decoded())
            return WINCODEC_ERR_NOTINITIALIZED;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode **frame) override {
        if (!frame)
            return E_INVALIDARG;
        *frame = nullptr;
        // Taking a share once fixes the state for the rest of the call. The uninitialized case is
        // reported before a bad index.
        Raster picture = decoded();
        if (!picture)
            return WINCODEC_ERR_NOTINITIALIZED;
        // The picture is the only frame, so index 0 is the only valid one.
        if (index != 0)
            return WINCODEC_ERR_FRAMEMISSING;
        *frame = new (std::nothrow) Frame(std::move(picture));
        return *frame ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~Decoder() override = default;

    // Returns a share rather than a reference to the member, because Initialize may be assigning
    // it on another thread. The share keeps the raster alive after the lock is freed.
    Raster decoded() {
        AcquireSRWLockShared(&lock);
        Raster picture = raster;
        ReleaseSRWLockShared(&lock);
        return picture;
    }

    // Guards the raster pointer, not the pixels it points to.
    SRWLOCK lock{};
    Raster raster; // null until Initialize succeeds
};

} // namespace

HRESULT createDecoder(REFIID iid, void **object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    Decoder *decoder = new (std::nothrow) Decoder();
    if (!decoder)
        return E_OUTOFMEMORY;
    // The new decoder starts with one reference. A known interface raises it to 2 and the Release
    // below brings it back to 1, now the caller's. An unknown one leaves it at 1, so that Release
    // destroys the decoder and object stays null.
    HRESULT hr = decoder->QueryInterface(iid, object);
    decoder->Release();
    return hr;
}

} // namespace wic
