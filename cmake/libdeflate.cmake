# SPDX-License-Identifier: MIT
# libdeflate for the Windows cross build, which has no package of it: Debian's
# source package of the version the Linux build links (libdeflate-dev), so
# that both builds pack PNG rows alike. It is fetched once into the build
# folder through a deb-src entry of the build's own, which apt checks against
# Debian's archive keys, and built here as a static library with the build's
# compiler.
set(MACPAINT_LIBDEFLATE_VERSION 1.14)
set(MACPAINT_LIBDEFLATE_DEBIAN_VERSION ${MACPAINT_LIBDEFLATE_VERSION}-1)
set(libdeflate_root ${CMAKE_BINARY_DIR}/_deps/libdeflate)
set(libdeflate_source ${libdeflate_root}/libdeflate-${MACPAINT_LIBDEFLATE_VERSION})

if(NOT EXISTS ${libdeflate_source}/libdeflate.h)
  message(STATUS "Fetching Debian's source of libdeflate ${MACPAINT_LIBDEFLATE_DEBIAN_VERSION}")
  file(MAKE_DIRECTORY ${libdeflate_root}/lists/partial ${libdeflate_root}/cache/archives/partial)
  file(WRITE ${libdeflate_root}/sources.list "deb-src http://deb.debian.org/debian bookworm main\n")
  # Lists and caches of its own, so the system's apt state is left alone.
  set(apt_options
    -o Dir::Etc::SourceList=${libdeflate_root}/sources.list
    -o Dir::Etc::SourceParts=${libdeflate_root}/no-parts
    -o Dir::State::Lists=${libdeflate_root}/lists
    -o Dir::Cache=${libdeflate_root}/cache)
  execute_process(COMMAND apt-get -q ${apt_options} update
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE messages)
  if(status EQUAL 0)
    execute_process(COMMAND apt-get -q ${apt_options} source libdeflate=${MACPAINT_LIBDEFLATE_DEBIAN_VERSION}
      WORKING_DIRECTORY ${libdeflate_root} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE messages)
  endif()
  if(NOT status EQUAL 0 OR NOT EXISTS ${libdeflate_source}/libdeflate.h)
    message(FATAL_ERROR "Could not fetch libdeflate's source (apt-get source needs dpkg-dev):\n${messages}")
  endif()
endif()

# The compressor's half and the checksums, as its own Makefile builds them.
add_library(libdeflate_static STATIC
  ${libdeflate_source}/lib/deflate_compress.c
  ${libdeflate_source}/lib/zlib_compress.c
  ${libdeflate_source}/lib/adler32.c
  ${libdeflate_source}/lib/crc32.c
  ${libdeflate_source}/lib/utils.c
  ${libdeflate_source}/lib/x86/cpu_features.c)
target_include_directories(libdeflate_static SYSTEM PUBLIC ${libdeflate_source})
# Its code, not ours: our warnings are not its.
target_compile_options(libdeflate_static PRIVATE -w)
