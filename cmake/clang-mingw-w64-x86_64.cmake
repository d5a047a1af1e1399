# SPDX-License-Identifier: MIT
# Cross-compiles the Windows build with clang and lld against Debian's
# mingw-w64 (posix threads): the same headers, C runtime and libstdc++ as
# mingw-w64-x86_64.cmake, but CodeView debug information and a PDB beside
# each DLL and program, which Visual Studio and WinDbg read.
# Tests run under wine64; see wine-run.sh.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
# mingw's binutils, as with GCC, for the install's strip and debug file and
# for the tests that read the binaries.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP STRIP READELF ADDR2LINE DLLTOOL)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/x86_64-w64-mingw32-${name})
endforeach()

# clang looks for mingw's GCC in a folder named by its version alone; Debian
# names it by version and thread model, so its libstdc++ is given here.
set(MACPAINT_MINGW_GCC_DIR /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
set(CMAKE_CXX_FLAGS_INIT
  "-stdlib++-isystem ${MACPAINT_MINGW_GCC_DIR}/include/c++ -stdlib++-isystem ${MACPAINT_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32 -stdlib++-isystem ${MACPAINT_MINGW_GCC_DIR}/include/c++/backward")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld-14 -L${MACPAINT_MINGW_GCC_DIR} -pthread -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB%")
endforeach()
# The compile options -gcodeview -gdwarf follow in CMakeLists.txt (as flags
# here they would reach the link lines too, where clang warns of them): each
# object carries both, the PDB for Windows' debuggers and DWARF for gdb,
# which the install moves into NAME.dll.debug as on Linux.
set(MACPAINT_CODEVIEW ON)
