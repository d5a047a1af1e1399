# SPDX-License-Identifier: MIT
# The hosts a plain configure builds when their dependencies are found, as a
# distribution's build expects: each is AUTO (built when its dependencies are
# there), ON (built, or the configure stops on what is missing) or OFF. Once
# settled, each is a plain ON or OFF for the rest of the build, so that
# if(MACPAINT_...) reads as before.

function(macpaint_feature name doc)
  set(${name} AUTO CACHE STRING "${doc}: AUTO (when its dependencies are found), ON or OFF")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# NAME from its setting; PROBE names a macro that sets _macpaint_found and,
# when not found, _macpaint_missing. Only AUTO probes: ON leaves the host's
# own REQUIRED look-ups to name what is missing.
macro(macpaint_settle_feature name probe)
  string(TOUPPER "${${name}}" _macpaint_setting)
  if(_macpaint_setting STREQUAL "AUTO")
    set(_macpaint_found OFF)
    set(_macpaint_missing "")
    cmake_language(CALL ${probe})
    if(_macpaint_found)
      set(${name} ON)
      message(STATUS "${name}: AUTO, built")
    else()
      set(${name} OFF)
      message(STATUS "${name}: AUTO, left out: ${_macpaint_missing}")
    endif()
  elseif(${name})
    set(${name} ON)
  else()
    set(${name} OFF)
  endif()
endmacro()

macro(macpaint_probe_mpconvert)
  if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON) # as mpconvert links it
    find_package(ZLIB QUIET)
    set(_macpaint_found ${ZLIB_FOUND})
    set(_macpaint_missing "no zlib")
  else()
    find_package(ZLIB QUIET)
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(LIBDEFLATE_LIBRARY deflate)
    if(ZLIB_FOUND AND LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
      set(_macpaint_found ON)
    endif()
    set(_macpaint_missing "no libdeflate or zlib (libdeflate-dev, zlib1g-dev)")
  endif()
endmacro()

macro(macpaint_probe_gdk_pixbuf)
  set(_macpaint_missing "no gdk-pixbuf (libgdk-pixbuf-2.0-dev)")
  if(NOT WIN32)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(_MACPAINT_PIXBUF_PROBE QUIET gdk-pixbuf-2.0 gio-2.0)
      set(_macpaint_found ${_MACPAINT_PIXBUF_PROBE_FOUND})
    endif()
  endif()
endmacro()

macro(macpaint_probe_pillow)
  set(_macpaint_missing "no Python with Pillow (python3-pil)")
  if(NOT WIN32)
    find_package(Python3 QUIET COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
      execute_process(COMMAND ${Python3_EXECUTABLE} -c "import PIL" RESULT_VARIABLE _macpaint_no_pil
        OUTPUT_QUIET ERROR_QUIET)
      if(_macpaint_no_pil EQUAL 0)
        set(_macpaint_found ON)
      endif()
    endif()
  endif()
endmacro()
