# SPDX-License-Identifier: MIT
# Pictures of 576 x 720 packed by netpbm's encoder, made once at build time by
# the same script a reader runs by hand. The decoder's differential test and
# the benchmark both read them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MACPAINT_NETPBM_INPUT_DIR ${CMAKE_BINARY_DIR}/bench/inputs)
set(MACPAINT_NETPBM_INPUT_FILES)
foreach(name white text ordered diffused random repeats worst)
  list(APPEND MACPAINT_NETPBM_INPUT_FILES
    ${MACPAINT_NETPBM_INPUT_DIR}/${name}.mac ${MACPAINT_NETPBM_INPUT_DIR}/${name}.pbm)
endforeach()
add_custom_command(
  OUTPUT ${MACPAINT_NETPBM_INPUT_FILES}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-netpbm-pictures.py bench ${MACPAINT_NETPBM_INPUT_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make-netpbm-pictures.py ${PROJECT_SOURCE_DIR}/tools/macpaint_files.py
  COMMENT "Making MacPaint pictures with netpbm")
add_custom_target(macpaint_netpbm_inputs ALL DEPENDS ${MACPAINT_NETPBM_INPUT_FILES})
