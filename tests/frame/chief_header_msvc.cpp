// SPDX-License-Identifier: MIT
// The chief header as a C++ host built with the Microsoft compiler sees it:
// compiled for x86_64-pc-windows-msvc, where every size and offset wall of the
// header must hold as well. Syntax only, so no Windows SDK is needed.
#include "macpaint.h"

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
