# SPDX-License-Identifier: MIT
# With MACPAINT_CHECK_ABORT=1 the first report ends the host at once: the
# report is written, and nothing after it runs.
set(ENV{MACPAINT_CHECK_ABORT} 1)
execute_process(COMMAND ${RUN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR out MATCHES "went on")
  message(FATAL_ERROR "the host went on after the report (status ${status}): ${out}")
endif()
if(NOT err MATCHES "macpaint-check: VwFreeProc: proc block [^ ]+ is released twice")
  message(FATAL_ERROR "no report before the end (status ${status}): ${err}")
endif()
message(STATUS "ended by the report, status ${status}")
