# Run by `cmake --install`: replaces an installed binary by a stripped copy
# of the built one. With DEBUG_FILE, its debug information goes to that file,
# tied to the binary by .gnu_debuglink (file name and CRC), so that debuggers
# and symbolizers find it beside the binary. Works from the built file, so
# installing twice gives the same files.
#
# Expects OBJCOPY, BUILT (the binary as linked), INSTALLED (its place in the
# install) and DEBUG_FILE (a path, or empty).
set(keep_debug)
if(DEBUG_FILE)
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${BUILT} ${DEBUG_FILE}
    COMMAND_ERROR_IS_FATAL ANY)
  set(keep_debug --add-gnu-debuglink=${DEBUG_FILE})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${DEBUG_FILE})
endif()
# objcopy gives a rewritten PE header SOURCE_DATE_EPOCH as its time stamp, or
# else the time of day: 0 keeps the linker's empty stamp. ELF has no such field.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
    ${OBJCOPY} --strip-all ${keep_debug} ${BUILT} ${INSTALLED}
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Stripped: ${INSTALLED}")
