# SPDX-License-Identifier: MIT
# The release packages, made by CPack from the install (cpack --preset
# release-linux, release-windows): macpaint-VERSION-linux-x86_64.tar.gz and
# macpaint-VERSION-win64.zip, each unpacking into a folder of its own name,
# with a .sha256 file beside it.
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME macpaint)
set(CPACK_PACKAGE_FILE_NAME macpaint-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${MACPAINT_DESCRIPTION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# CPack gives every file in the archive SOURCE_DATE_EPOCH as its time: the
# environment's, or else the build stamp's.
if(MACPAINT_SOURCE_DATE_EPOCH)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceDateEpoch.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${MACPAINT_SOURCE_DATE_EPOCH})\nendif()\n")
endif()
include(CPack)
