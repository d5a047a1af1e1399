# SPDX-License-Identifier: MIT
# The odd files made from FIXTURE.mac, and mpconvert's PBM of each (--force:
# what the finder refuses is refused by the hosts alike, and tested apart).
execute_process(COMMAND ${PYTHON} ${MAKER} ${FIXTURE}.mac ${FIXTURE}.pbm ${OUT} COMMAND_ERROR_IS_FATAL ANY)
foreach(name lost-type.bin prefixed.mac one-stream.mac cut-off.mac)
  execute_process(COMMAND ${MPCONVERT} --force -f pbm -o ${OUT}/${name}.pbm ${OUT}/${name} RESULT_VARIABLE status)
  if(NOT EXISTS ${OUT}/${name}.pbm)
    message(FATAL_ERROR "mpconvert made no picture of ${name} (status ${status})")
  endif()
endforeach()
