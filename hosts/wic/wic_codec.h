// SPDX-License-Identifier: MIT
// The WIC codec's parts, shared between its files: its identities, the count
// of live objects for DllCanUnloadNow, the decoder's creation and the
// registration.
#ifndef MACPAINT_WIC_CODEC_H
#define MACPAINT_WIC_CODEC_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <wincodec.h>

namespace wic {

// The decoder's class, the container format it reads and the vendor it
// names; ours, fixed once and never to change.
extern const CLSID kDecoderClsid;   // {FF9489B8-6A27-48CC-852E-D3DB6313369A}
extern const GUID kContainerFormat; // {5CB5B491-5938-4B78-A94A-759D2B6D809F}
extern const GUID kVendor;          // {0D757681-129A-48BD-9778-AE316D664078}

// This DLL's own module handle, from DllMain.
extern HMODULE selfModule;

// Objects alive and LockServer counts; DllCanUnloadNow answers from both.
void objectCreated();
void objectDestroyed();
LONG objectsAlive();

// A new decoder with one reference, answering `iid`.
HRESULT createDecoder(REFIID iid, void **object);

// What DllRegisterServer and DllUnregisterServer do.
HRESULT registerCodec();
HRESULT unregisterCodec();

} // namespace wic

#endif
