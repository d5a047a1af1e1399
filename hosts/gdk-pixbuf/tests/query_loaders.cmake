# SPDX-License-Identifier: MIT
# gdk-pixbuf-query-loaders over the one loader, into OUT.
execute_process(COMMAND ${QUERY} ${LOADER} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QUERY} ${LOADER} failed: ${status}")
endif()
