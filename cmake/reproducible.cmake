# SPDX-License-Identifier: MIT
# Builds whose bytes depend on the sources and the compilers alone, so that
# anyone can rebuild a release from its commit and get the same files.

# The PE header's time stamp tells a host nothing; without it two links of
# the same objects give the same file.
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

option(MACPAINT_REPRODUCIBLE
  "No build folder in the binaries; the build stamp from SOURCE_DATE_EPOCH or the commit" OFF)
if(NOT MACPAINT_REPRODUCIBLE)
  return()
endif()

# A program linked with a library of the build (mpconvert and the example
# link the finder) gets that library's folder in its build run path; named
# from $ORIGIN, it is the same wherever the build lies.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Debug information and __FILE__ name the sources as they would lie in
# /usr/src/macpaint-VERSION, wherever the tree was checked out; the name is
# absolute so that debuggers do not join it to the compiler's folder. The
# build folder, which may lie inside the source tree, is given last: GCC
# tries the last map first.
set(MACPAINT_RECORDED_SOURCE_DIR /usr/src/macpaint-${PROJECT_VERSION})
set(MACPAINT_COMPILER_LAUNCHER)
if(MACPAINT_CODEVIEW)
  # CodeView records each compile's command line whole, and the PDB the
  # link's, so compiles and links name no folder of the checkout at all
  # (relative-paths.sh; the include folders and objects on the command line,
  # not in response files, for it to see), and the PDB names the linker's
  # folder and the objects from the recorded one.
  foreach(lang C CXX)
    set(CMAKE_${lang}_USE_RESPONSE_FILE_FOR_INCLUDES OFF)
    set(CMAKE_${lang}_USE_RESPONSE_FILE_FOR_OBJECTS OFF)
    set(CMAKE_${lang}_USE_RESPONSE_FILE_FOR_LIBRARIES OFF)
  endforeach()
  set(relative sh ${PROJECT_SOURCE_DIR}/cmake/relative-paths.sh)
  set(folders ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${MACPAINT_RECORDED_SOURCE_DIR})
  set(MACPAINT_COMPILER_LAUNCHER ${relative} compile ${folders})
  set(CMAKE_C_COMPILER_LAUNCHER ${MACPAINT_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MACPAINT_COMPILER_LAUNCHER})
  set(CMAKE_C_LINKER_LAUNCHER ${relative} link ${folders})
  set(CMAKE_CXX_LINKER_LAUNCHER ${relative} link ${folders})
  add_link_options(-Wl,--Xlink=-pdbsourcepath:${MACPAINT_RECORDED_SOURCE_DIR}/build)
else()
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${MACPAINT_RECORDED_SOURCE_DIR}
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=${MACPAINT_RECORDED_SOURCE_DIR}/build)
endif()

# The module's build stamp (info answers 8 and 9, from __DATE__ and __TIME__)
# and the packages' file times come from SOURCE_DATE_EPOCH, which GCC and
# CPack honour: as the environment gives it, or else the time of the commit
# checked out. Without either, the stamp is the build's own time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MACPAINT_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE MACPAINT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0)
    set(MACPAINT_SOURCE_DATE_EPOCH)
  endif()
endif()
if(NOT MACPAINT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit: the build stamp is the build's own time")
  return()
endif()
message(STATUS "Build stamp from SOURCE_DATE_EPOCH ${MACPAINT_SOURCE_DATE_EPOCH}")
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${MACPAINT_SOURCE_DATE_EPOCH}
  ${MACPAINT_COMPILER_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
# clang before 16 ignores SOURCE_DATE_EPOCH: the one file that uses the
# stamp gets __DATE__ and __TIME__ of that time (UTC, as GCC writes them).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH too.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${MACPAINT_SOURCE_DATE_EPOCH})
  string(TIMESTAMP stamp_month "%m" UTC)
  string(TIMESTAMP stamp_day "%d" UTC)
  string(TIMESTAMP stamp_year "%Y" UTC)
  string(TIMESTAMP stamp_time "%H:%M:%S" UTC)
  if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  endif()
  math(EXPR month_index "${stamp_month} - 1")
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET month_names ${month_index} stamp_month_name)
  string(REGEX REPLACE "^0" " " stamp_day "${stamp_day}")
  set_property(SOURCE frame/info_answers.cpp APPEND PROPERTY COMPILE_OPTIONS
    "-D__DATE__=\"${stamp_month_name} ${stamp_day} ${stamp_year}\"" "-D__TIME__=\"${stamp_time}\""
    -Wno-builtin-macro-redefined)
endif()
# A new stamp recompiles the one file that uses it.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/source-date-epoch.txt
  CONTENT "${MACPAINT_SOURCE_DATE_EPOCH}\n")
set_property(SOURCE frame/info_answers.cpp APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/source-date-epoch.txt)
