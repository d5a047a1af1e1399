# SPDX-License-Identifier: MIT
# gdk-pixbuf-query-loaders over the one loader, into OUT; with MODULEDIR,
# over the system's loaders there too, so that they compete for each file;
# with PRELOAD (the sanitizer's runtime) loaded first, and its leak check off
# for the program.
if(PRELOAD)
  set(ENV{LD_PRELOAD} ${PRELOAD})
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
set(system)
if(MODULEDIR)
  file(GLOB system ${MODULEDIR}/*.so)
endif()
execute_process(COMMAND ${QUERY} ${system} ${LOADER} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QUERY} ${LOADER} failed: ${status}")
endif()
