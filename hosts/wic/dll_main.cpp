// SPDX-License-Identifier: MIT
// The COM in-process server: the class factory of the decoder and the four
// exports that COM and regsvr32 call.
#include "wic_codec.h"

namespace wic {

// The class id sorts after those of the system's decoders: wine's factory
// tries decoders in that order and stops at the first whose pattern matches,
// so a file that matches another decoder's pattern as well goes to it first.
const CLSID kDecoderClsid = {0xff9489b8, 0x6a27, 0x48cc, {0x85, 0x2e, 0xd3, 0xdb, 0x63, 0x13, 0x36, 0x9a}};
const GUID kContainerFormat = {0x5cb5b491, 0x5938, 0x4b78, {0xa9, 0x4a, 0x75, 0x9d, 0x2b, 0x6d, 0x80, 0x9f}};
const GUID kVendor = {0x0d757681, 0x129a, 0x48bd, {0x97, 0x78, 0xae, 0x31, 0x6d, 0x66, 0x40, 0x78}};

HMODULE selfModule = nullptr;

namespace {

LONG alive = 0; // objects and server locks

// One factory for the process: it lives as long as the DLL, so its own
// references count nothing; only LockServer keeps the DLL.
class ClassFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return createDecoder(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            objectCreated();
        else
            objectDestroyed();
        return S_OK;
    }
};

ClassFactory factory;

} // namespace

void objectCreated() {
    InterlockedIncrement(&alive);
}

void objectDestroyed() {
    InterlockedDecrement(&alive);
}

LONG objectsAlive() {
    return InterlockedCompareExchange(&alive, 0, 0);
}

} // namespace wic

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Thread notifications stay on: the static C++ runtime inside uses them.
    if (reason == DLL_PROCESS_ATTACH)
        wic::selfModule = instance;
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (clsid != wic::kDecoderClsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return wic::factory.QueryInterface(iid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return wic::objectsAlive() == 0 ? S_OK : S_FALSE;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
    return wic::registerCodec();
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return wic::unregisterCodec();
}

} // extern "C"
