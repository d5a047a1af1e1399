# What `cmake --install` lays out for an integrator:
#
#   bin/               mpconvert, the sample host (and on Windows macpaint.dll)
#   lib/               libmacpaint.so (Linux); the DLL's import library (Windows)
#   include/macpaint/  macpaint.h and the two host headers it includes
#   share/macpaint/    sample.mac, the project's sample picture
#   standin/           the stand-ins for the host's optlib and hostkit, with
#                      their headers: for trying the module without a host.
#                      A host ships its own libraries and drops this folder.
#
# mpconvert finds the module beside itself or in ../lib, and loads the
# stand-ins from ../standin before the module, which imports them.
if(WIN32)
  set(MACPAINT_STANDIN_LIBDIR standin/bin)
else()
  set(MACPAINT_STANDIN_LIBDIR standin/lib)
endif()

install(TARGETS macpaint
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
install(FILES frame/macpaint.h host/host_file.h host/output_routine_forms.h
  DESTINATION include/macpaint)

if(TARGET mpconvert)
  install(TARGETS mpconvert RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_BINARY_DIR}/sample/sample.mac DESTINATION share/macpaint) # drawn by samplehost/
endif()

install(TARGETS optlib hostkit
  RUNTIME DESTINATION ${MACPAINT_STANDIN_LIBDIR}
  LIBRARY DESTINATION ${MACPAINT_STANDIN_LIBDIR}
  ARCHIVE DESTINATION standin/lib)
install(FILES standin/optlib/optlib_standin.h standin/hostkit/hostkit_standin.h host/host_libraries.h
  DESTINATION standin/include)
file(WRITE ${CMAKE_BINARY_DIR}/standin-README.txt
  "Stand-ins for the host's own optlib and hostkit libraries, for running the\n"
  "module and mpconvert without a host. They are not part of the module: a host\n"
  "ships its own optlib and hostkit, and never these.\n")
install(FILES ${CMAKE_BINARY_DIR}/standin-README.txt DESTINATION standin RENAME README.txt)
