/* SPDX-License-Identifier: MIT */
// The module as a host sees it: a library loaded at run time, whose routines
// come from the table that VwGetRtns fills. Nothing of the module is linked.
#ifndef MPCONVERT_MODULE_H
#define MPCONVERT_MODULE_H

#include <string>

#include "macpaint.h"
#include "trace.h"

// The level the host asks VwGetRtns for; 30 and above clear every slot the
// module does not fill.
constexpr uint16_t kRoutineTableLevel = 30;

struct ModuleRoutines {
    decltype(&VwStreamOpen) streamOpen;
    decltype(&VwStreamSection) streamSection;
    decltype(&VwStreamRead) streamRead;
    decltype(&VwStreamTell) streamTell;
    decltype(&VwStreamSeek) streamSeek;
    decltype(&VwGetInfo) getInfo;
    decltype(&VwGetData) getData;
    decltype(&VwSetData) setData;
    decltype(&VwLocalUp) localUp;
    decltype(&VwLocalDown) localDown;
    decltype(&VwAllocProc) allocProc;
    decltype(&VwFreeProc) freeProc;
    decltype(&VwSetUser) setUser;
    decltype(&VwSetSoRtn) setSoRtn;
    decltype(&VwStreamClose) streamClose;
};

// The stand-in option library's control call (optlibStandinSetOption).
typedef void (*SetOptionRtn)(uint32_t option, const void *value, uint32_t valueBytes);

struct Module {
    std::string path;
    void *library = nullptr;
    ModuleRoutines rtn{};
    SetOptionRtn setOption = nullptr; // null when the module's optlib is not the stand-in
};

// The module file a host finds without being told: beside the program, or in
// the library folder of an install.
std::string defaultModulePath();

// Loads the module and takes its routine table. False, with a message, when
// the library will not load, lacks VwGetRtns, or leaves a routine slot empty.
bool loadModule(const std::string &path, Module &module, Trace &trace, std::string &error);

#endif
