# SPDX-License-Identifier: MIT
# Pictures of 576 x 720 packed by netpbm's encoder, made once at build time by
# the same script a reader runs by hand. The decoder's differential test and
# the benchmark both read them.
set(MACPAINT_NETPBM_INPUT_DIR ${CMAKE_BINARY_DIR}/bench/inputs)
set(MACPAINT_NETPBM_INPUT_FILES)
foreach(name white text ordered diffused random repeats worst)
  list(APPEND MACPAINT_NETPBM_INPUT_FILES
    ${MACPAINT_NETPBM_INPUT_DIR}/${name}.mac ${MACPAINT_NETPBM_INPUT_DIR}/${name}.pbm)
endforeach()
add_custom_command(
  OUTPUT ${MACPAINT_NETPBM_INPUT_FILES}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/make-bench-inputs.sh ${MACPAINT_NETPBM_INPUT_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make-bench-inputs.sh
  COMMENT "Making MacPaint pictures with netpbm")
add_custom_target(macpaint_netpbm_inputs ALL DEPENDS ${MACPAINT_NETPBM_INPUT_FILES})
