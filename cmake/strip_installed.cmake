# SPDX-License-Identifier: MIT
# Run by `cmake --install` after a binary's own install step: strips the
# installed file. With DEBUG, its debug information first goes to
# INSTALLED.debug, tied to the binary by .gnu_debuglink (file name and CRC)
# so that debuggers and symbolizers find it beside the binary.
#
# Expects OBJCOPY, INSTALLED (the binary's place in the install) and DEBUG.
# The install step copies the built file again whenever its time differs,
# as it does once objcopy has rewritten it, so installing twice strips a
# fresh copy.
set(keep_debug)
if(DEBUG)
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${INSTALLED} ${INSTALLED}.debug
    COMMAND_ERROR_IS_FATAL ANY)
  set(keep_debug --add-gnu-debuglink=${INSTALLED}.debug)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${INSTALLED}.debug)
endif()
# objcopy gives a rewritten PE header SOURCE_DATE_EPOCH as its time stamp, or
# else the time of day: 0 keeps the linker's empty stamp. ELF has no such field.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${OBJCOPY} --strip-all ${keep_debug} ${INSTALLED}
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Stripped: ${INSTALLED}")
