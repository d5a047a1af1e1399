# SPDX-License-Identifier: MIT
# The odd files made from FIXTURE.mac, and the picture each must give:
#   lost-type.bin, prefixed.mac  the fixture's own picture (FIXTURE.pbm);
#   one-stream.mac               the same, which netpbm's macptopbm, a
#                                continuous decoder, is checked to give;
#   cut-off.mac                  mpconvert's picture: the module's own reading
#                                of a cut file (--force: refusals are tested apart).
execute_process(COMMAND ${PYTHON} ${MAKER} ${FIXTURE}.mac ${FIXTURE}.pbm ${OUT} COMMAND_ERROR_IS_FATAL ANY)
foreach(name lost-type.bin prefixed.mac one-stream.mac)
  configure_file(${FIXTURE}.pbm ${OUT}/${name}.pbm COPYONLY)
endforeach()
execute_process(COMMAND ${MACPTOPBM} ${OUT}/one-stream.mac OUTPUT_FILE ${OUT}/one-stream.netpbm.pbm
  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/one-stream.netpbm.pbm ${FIXTURE}.pbm
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "macptopbm does not give ${FIXTURE}.pbm from one-stream.mac: the maker is wrong")
endif()
execute_process(COMMAND ${MPCONVERT} --force -f pbm -o ${OUT}/cut-off.mac.pbm ${OUT}/cut-off.mac)
if(NOT EXISTS ${OUT}/cut-off.mac.pbm)
  message(FATAL_ERROR "mpconvert made no picture of cut-off.mac")
endif()
