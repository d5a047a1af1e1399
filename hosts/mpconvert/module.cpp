// SPDX-License-Identifier: MIT
#include "module.h"

#include "os.h"

namespace {

// Takes a routine from its slot; remembers the first slot found empty.
struct SlotTaker {
    const RtnTable &table;
    const char *firstEmpty = nullptr;

    template <typename Routine> void take(int slot, const char *name, Routine &routine) {
        routine = reinterpret_cast<Routine>(table.slots[slot]);
        if (!routine && !firstEmpty)
            firstEmpty = name;
    }
};

std::string joinPath(const std::string &folder, const std::string &name) {
    return folder + os::kPathSeparator + name;
}

// An install keeps the stand-ins of the host libraries in a folder of their
// own; the module finds them only once they are loaded.
void preloadInstalledStandins() {
    std::string folder =
        joinPath(joinPath(joinPath(os::programFolder(), ".."), "standin"), os::kLibraryFolder);
    for (const char *name : {os::kOptlibFileName, os::kHostkitFileName}) {
        std::string path = joinPath(folder, name), ignored;
        if (os::isFile(path))
            os::loadLibrary(path, ignored);
    }
}

} // namespace

std::string defaultModulePath() {
    std::string folder = os::programFolder();
    std::string beside = joinPath(folder, os::kModuleFileName);
    std::string installed =
        joinPath(joinPath(folder, ".."), joinPath(os::kLibraryFolder, os::kModuleFileName));
    return os::isFile(beside) || !os::isFile(installed) ? beside : installed;
}

bool loadModule(const std::string &path, Module &module, Trace &trace, std::string &error) {
    module.path = path;
    preloadInstalledStandins();
    std::string why;
    module.library = os::loadLibrary(path, why);
    trace.line(0, "load module %s -> %s", path.c_str(), module.library ? "loaded" : "failed");
    if (!module.library) {
        error = "cannot load module " + path + ": " + why;
        return false;
    }
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(os::findSymbol(module.library, "VwGetRtns"));
    if (!getRtns) {
        error = "module " + path + " lacks the export VwGetRtns";
        return false;
    }
    RtnTable table{};
    getRtns(&table, kRoutineTableLevel);
    trace.line(0, "VwGetRtns(table, %u)", unsigned{kRoutineTableLevel});

    ModuleRoutines &rtn = module.rtn;
    SlotTaker slots{table};
    slots.take(RTN_STREAMOPEN, "VwStreamOpen", rtn.streamOpen);
    slots.take(RTN_STREAMSECTION, "VwStreamSection", rtn.streamSection);
    slots.take(RTN_STREAMREAD, "VwStreamRead", rtn.streamRead);
    slots.take(RTN_STREAMTELL, "VwStreamTell", rtn.streamTell);
    slots.take(RTN_STREAMSEEK, "VwStreamSeek", rtn.streamSeek);
    slots.take(RTN_GETINFO, "VwGetInfo", rtn.getInfo);
    slots.take(RTN_GETDATA, "VwGetData", rtn.getData);
    slots.take(RTN_SETDATA, "VwSetData", rtn.setData);
    slots.take(RTN_LOCALUP, "VwLocalUp", rtn.localUp);
    slots.take(RTN_LOCALDOWN, "VwLocalDown", rtn.localDown);
    slots.take(RTN_ALLOCPROC, "VwAllocProc", rtn.allocProc);
    slots.take(RTN_FREEPROC, "VwFreeProc", rtn.freeProc);
    slots.take(RTN_SETUSER, "VwSetUser", rtn.setUser);
    slots.take(RTN_SETSORTN, "VwSetSoRtn", rtn.setSoRtn);
    slots.take(RTN_STREAMCLOSE, "VwStreamClose", rtn.streamClose);
    if (slots.firstEmpty) {
        error = "module " + path + ": the routine table from VwGetRtns has no " + slots.firstEmpty;
        return false;
    }
    module.setOption = reinterpret_cast<SetOptionRtn>(
        os::findSymbolOfDependency(module.library, os::kOptlibFileName, "optlibStandinSetOption"));
    return true;
}
