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
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${MACPAINT_RECORDED_SOURCE_DIR}
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=${MACPAINT_RECORDED_SOURCE_DIR}/build)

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
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${MACPAINT_SOURCE_DATE_EPOCH})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
# A new stamp recompiles the one file that uses it.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/source-date-epoch.txt
  CONTENT "${MACPAINT_SOURCE_DATE_EPOCH}\n")
set_property(SOURCE frame/info_answers.cpp APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/source-date-epoch.txt)
