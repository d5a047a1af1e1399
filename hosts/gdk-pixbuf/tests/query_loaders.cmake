# SPDX-License-Identifier: MIT
# gdk-pixbuf-query-loaders over the one loader, into OUT; with PRELOAD (the
# sanitizer's runtime) loaded first, and its leak check off for the program.
if(PRELOAD)
  set(ENV{LD_PRELOAD} ${PRELOAD})
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
execute_process(COMMAND ${QUERY} ${LOADER} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QUERY} ${LOADER} failed: ${status}")
endif()
