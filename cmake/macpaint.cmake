# SPDX-License-Identifier: MIT
# Flags shared by the module's own code.

# No C++ runtime support: no exceptions, no RTTI; only the exports are
# visible; the compiler's stack guard calls the module's own handler.
set(MACPAINT_MODULE_FLAGS
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility-inlines-hidden>
  -fvisibility=hidden
  -fstack-protector-strong)

# A shared library of the build whose file name is the same on both systems
# apart from the prefix: name.dll on Windows, libname.so on Linux.
function(macpaint_name_library target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  endif()
endfunction()

# The Linux module's ABI number: libmacpaint.so.1. It follows the exports and
# the records, not the release number.
set(MACPAINT_SOVERSION 1)
# The finder's: libmacpaint_finder.so.1, which changes when its exports or
# its records change incompatibly.
set(MPF_SOVERSION 1)

# The version macros in the chief header must be the project's one version:
# a header left behind by a version bump stops the configure.
# The finder's header (MPF_VERSION_*) is held to it the same way.
function(macpaint_check_header_version header)
  set(prefix MACPAINT)
  if(ARGC GREATER 1)
    set(prefix ${ARGV1})
  endif()
  file(STRINGS ${header} lines REGEX "^#define ${prefix}_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
  set(want_MAJOR ${PROJECT_VERSION_MAJOR})
  set(want_MINOR ${PROJECT_VERSION_MINOR})
  set(want_PATCH ${PROJECT_VERSION_PATCH})
  set(want_STRING "\"${PROJECT_VERSION}\"")
  set(seen 0)
  foreach(line ${lines})
    string(REGEX MATCH "^#define ${prefix}_VERSION_([A-Z]+) +(.*)$" _ "${line}")
    set(part ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(NOT value STREQUAL "${want_${part}}")
      message(FATAL_ERROR "${header}: ${prefix}_VERSION_${part} is ${value}, the project's version says ${want_${part}}")
    endif()
    math(EXPR seen "${seen} + 1")
  endforeach()
  if(NOT seen EQUAL 4)
    message(FATAL_ERROR "${header}: expected the four ${prefix}_VERSION_ macros, found ${seen}")
  endif()
endfunction()

# For hosts built with the Microsoft toolchain: NAME.lib, an import library
# in the COFF short import format that link.exe reads, made from the .def
# file that lists the DLL's exports: the module's own (DEF_FILE), or for a
# DLL that exports by attribute, the one its link writes (lld and GNU ld's
# --output-def). LLVM's dlltool writes that format; binutils' writes one that
# both linkers read too, and serves when LLVM is missing.
#
#   macpaint_add_msvc_import_library(target [DEF_FILE file])
#
# Sets MACPAINT_MSVC_IMPORT_LIBRARY_<target> and, for the module,
# MACPAINT_MSVC_IMPORT_LIBRARY, and the .def file in MACPAINT_DEF_FILE_<target>.
function(macpaint_add_msvc_import_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" DEF_FILE "")
  find_program(MACPAINT_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool x86_64-w64-mingw32-dlltool
    DOC "dlltool for the .lib import libraries")
  if(NOT MACPAINT_DLLTOOL)
    message(WARNING "no dlltool: ${target}.lib is not made")
    return()
  endif()
  set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
  set(dlltool ${MACPAINT_DLLTOOL} -m i386:x86-64 -D ${target}.dll -l ${lib})
  if(arg_DEF_FILE)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${dlltool} -d ${arg_DEF_FILE}
      DEPENDS ${arg_DEF_FILE}
      COMMENT "Import library for the Microsoft toolchain: ${target}.lib"
      VERBATIM)
    add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
    set(def ${arg_DEF_FILE})
  else()
    set(def ${CMAKE_BINARY_DIR}/generated/${target}.def)
    target_link_options(${target} PRIVATE -Wl,--output-def=${def})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${dlltool} -d ${def}
      BYPRODUCTS ${lib}
      COMMENT "Import library for the Microsoft toolchain: ${target}.lib"
      VERBATIM)
  endif()
  set(MACPAINT_MSVC_IMPORT_LIBRARY_${target} ${lib} PARENT_SCOPE)
  set(MACPAINT_DEF_FILE_${target} ${def} PARENT_SCOPE)
  if(target STREQUAL "macpaint")
    set(MACPAINT_MSVC_IMPORT_LIBRARY ${lib} PARENT_SCOPE)
  endif()
endfunction()
