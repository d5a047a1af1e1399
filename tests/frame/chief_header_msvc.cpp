// SPDX-License-Identifier: MIT
// The chief header as a C++ host built with the Microsoft compiler sees it:
// compiled for x86_64-pc-windows-msvc, where every size and offset wall of the
// header must hold as well. Syntax only, so no Windows SDK is needed.
#include "macpaint.h"
#include "macpaint_routines.h"

#if !defined(_MSC_VER) || !defined(_WIN64)
#error "not compiled for the Microsoft x64 ABI"
#endif
static_assert(sizeof(long) == 4, "the Microsoft ABI's long is 4 bytes");

// Each export has the pointer type a host casts its routine table slot to.
template <typename A, typename B> struct Same { static const bool value = false; };
template <typename A> struct Same<A, A> { static const bool value = true; };
#define MP_HAS_SLOT_TYPE(name) static_assert(Same<decltype(&name), name##Rtn>::value, #name)
MP_HAS_SLOT_TYPE(VwGetRtns);
MP_HAS_SLOT_TYPE(VwGetInfo);
MP_HAS_SLOT_TYPE(VwDoSpecial);
MP_HAS_SLOT_TYPE(VwAllocProc);
MP_HAS_SLOT_TYPE(VwFreeProc);
MP_HAS_SLOT_TYPE(VwGetData);
MP_HAS_SLOT_TYPE(VwSetData);
MP_HAS_SLOT_TYPE(VwSetUser);
MP_HAS_SLOT_TYPE(VwLocalUp);
MP_HAS_SLOT_TYPE(VwLocalDown);
MP_HAS_SLOT_TYPE(VwSetSoRtn);
MP_HAS_SLOT_TYPE(VwStreamOpen);
MP_HAS_SLOT_TYPE(VwStreamClose);
MP_HAS_SLOT_TYPE(VwStreamSection);
MP_HAS_SLOT_TYPE(VwStreamRead);
MP_HAS_SLOT_TYPE(VwStreamTell);
MP_HAS_SLOT_TYPE(VwStreamSeek);
static_assert(Same<decltype(&SODummy), VwRtn>::value, "the empty routine is a plain VwRtn");

// The typed table holds each routine under its slot's pointer type.
#define MP_TYPED_AS(field, name)                                                                             \
    static_assert(Same<decltype(MacPaintRoutines::field), name##Rtn>::value, #field)
MP_TYPED_AS(streamOpen, VwStreamOpen);
MP_TYPED_AS(streamSection, VwStreamSection);
MP_TYPED_AS(streamRead, VwStreamRead);
MP_TYPED_AS(streamTell, VwStreamTell);
MP_TYPED_AS(streamSeek, VwStreamSeek);
MP_TYPED_AS(getInfo, VwGetInfo);
MP_TYPED_AS(getData, VwGetData);
MP_TYPED_AS(setData, VwSetData);
MP_TYPED_AS(localUp, VwLocalUp);
MP_TYPED_AS(localDown, VwLocalDown);
MP_TYPED_AS(allocProc, VwAllocProc);
MP_TYPED_AS(freeProc, VwFreeProc);
MP_TYPED_AS(setUser, VwSetUser);
MP_TYPED_AS(setSoRtn, VwSetSoRtn);
MP_TYPED_AS(streamClose, VwStreamClose);
MP_TYPED_AS(doSpecial, VwDoSpecial);
static_assert(Same<decltype(MacPaintRoutines::emptyRoutine), VwRtn>::value, "emptyRoutine");
static_assert(Same<decltype(MacPaintOutputRoutines::onBreak), SoBreakRtn>::value, "onBreak");
static_assert(Same<decltype(MacPaintOutputRoutines::onScanLine), SoScanLineRtn>::value, "onScanLine");
static_assert(Same<decltype(&macpaintGetRoutines), int (*)(VwGetRtnsRtn, MacPaintRoutines *)>::value,
              "macpaintGetRoutines");
static_assert(
    Same<decltype(&macpaintSetBreakRtn), void (*)(const MacPaintRoutines *, SoBreakRtn, ProcBlock *)>::value,
    "macpaintSetBreakRtn");
