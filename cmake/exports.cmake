# SPDX-License-Identifier: MIT
# The module's exports, listed once. The Windows .def file and the Linux
# version script are written from this list at configure time; the binary
# check (tests/scripts/check-module-binary.sh) keeps a list of its own on
# purpose, to catch a name lost here.
set(MACPAINT_EXPORTS
  VwGetRtns VwGetInfo VwDoSpecial
  SODummy VwGetSectionData VwSetSectionData VwStreamReadRecord
  VwAllocProc VwFreeProc VwGetData VwSetData VwSetUser
  VwLocalUp VwLocalDown VwSetSoRtn
  VwStreamOpen VwStreamClose VwStreamSection VwStreamRead VwStreamTell VwStreamSeek)

set(MACPAINT_DEF_FILE ${CMAKE_BINARY_DIR}/generated/macpaint.def)
set(MACPAINT_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/generated/exports.map)

list(JOIN MACPAINT_EXPORTS "\n    " macpaint_def_names)
list(JOIN MACPAINT_EXPORTS ";\n    " macpaint_map_names)
# file(CONFIGURE) rewrites a file only when its text changes, so the module
# is linked again only then.
file(CONFIGURE OUTPUT ${MACPAINT_DEF_FILE} CONTENT "LIBRARY macpaint.dll
EXPORTS
    ${macpaint_def_names}
" @ONLY)
# On Linux every export carries the version node of the soname, VwGetRtns@@MACPAINT_1,
# so that a host's loader binds it to this ABI alone.
file(CONFIGURE OUTPUT ${MACPAINT_VERSION_SCRIPT} CONTENT "MACPAINT_${MACPAINT_SOVERSION} {
  global:
    ${macpaint_map_names};
  local: *;
};
" @ONLY)
