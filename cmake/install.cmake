# SPDX-License-Identifier: MIT
# What `cmake --install` lays out, in one of two layouts
# (MACPAINT_INSTALL_LAYOUT):
#
# "system", a plain configure's on Linux: the layout a distribution takes,
# for `cmake --install build --prefix /usr` (or /usr/local). Nothing lies in
# the prefix's root:
#   bin/               mpconvert
#   lib/               libmacpaint.so.1, libmacpaint.so, libmacpaint_finder.so,
#                      lib/cmake/MacPaintReader/, lib/pkgconfig/
#   lib/macpaint/standin/lib/
#                      the stand-ins of the host libraries that the module
#                      imports, which the project's own hosts (mpconvert, the
#                      loader, the plugin) use in place of a host's own; the
#                      module's run path names the folder. Installed with a
#                      host; their headers and README come with the component
#                      "standin", asked for by name
#                      (cmake --install build --component standin).
#   include/macpaint/  the headers
#   share/doc/macpaint/
#                      README.md, LICENSE, NEWS.md, INTEGRATING.md, SECURITY.md,
#                      examples/
#   share/macpaint/    sample.mac; share/man/man1/mpconvert.1
#   the hosts          the gdk-pixbuf loader in gdk-pixbuf's module folder
#                      (hosts/gdk-pixbuf), the MIME types, the thumbnailer, the
#                      Pillow plugin where the prefix's Python looks
#
# "package", the developer presets' and the release packages': a folder that
# works wherever it is unpacked:
#
#   README.md, LICENSE, NEWS.md, INTEGRATING.md, SECURITY.md
#                      what the package is, its licence, the changes of each
#                      release, what the module needs from a host, how to
#                      report a security problem
#   bin/               mpconvert, the sample host (and on Windows macpaint.dll,
#                      macpaint_finder.dll, and macpaint_wic.dll, the decoder
#                      for Windows' imaging component, which loads the module
#                      and the finder from its own folder)
#                      macpaint-checked.dll / libmacpaint-checked.so.1: the
#                      checked module, which reports the host's misuse
#   lib/               libmacpaint.so.1 and libmacpaint.so beside it, and
#                      libmacpaint_finder.so.1 and its link (Linux); the DLLs' import libraries
#                      macpaint.dll.a (mingw), macpaint.lib (Microsoft toolchain)
#                      and macpaint.def, and the same three for macpaint_finder
#                      (Windows; the DLLs lie in bin/)
#                      Every binary is stripped; the module's debug information
#                      lies beside it in macpaint.dll.debug, libmacpaint.so.1.debug,
#                      and on Windows the PDBs of the module and the finder, for
#                      Visual Studio and WinDbg, beside the DLLs in bin/.
#   lib/cmake/MacPaintReader/, lib/pkgconfig/macpaint.pc, macpaint-finder.pc
#                      for a host's build: find_package or pkg-config
#   include/macpaint/  macpaint.h, the two host headers it includes, the typed
#                      table macpaint_routines.h and macpaint_finder.h, the
#                      finder's; #include <macpaint/macpaint.h>
#   examples/          host_example.c, the short host to copy from
#   share/macpaint/    sample.mac, the project's sample picture (examples/sample.mac)
#   standin/           the stand-ins for the host's optlib and hostkit, with
#                      their headers: for trying the module without a host.
#                      A host ships its own libraries and drops this folder.
#
# mpconvert finds the module beside itself or in ../lib, and loads the
# stand-ins from ../standin before the module, which imports them.
include(CMakePackageConfigHelpers)

if(MACPAINT_INSTALL_LAYOUT STREQUAL "package")
  set(MACPAINT_DOC_DIR .)
  set(MACPAINT_EXAMPLES_DIR examples)
  set(MACPAINT_STANDIN_DIR standin)
  set(MACPAINT_STANDIN_COMPONENT Unspecified)
  set(standin_extras)
elseif(MACPAINT_INSTALL_LAYOUT STREQUAL "system")
  set(MACPAINT_DOC_DIR share/doc/macpaint)
  set(MACPAINT_EXAMPLES_DIR share/doc/macpaint/examples)
  set(MACPAINT_STANDIN_DIR lib/macpaint/standin)
  set(MACPAINT_STANDIN_COMPONENT standin)
  set(standin_extras EXCLUDE_FROM_ALL)
else()
  message(FATAL_ERROR "MACPAINT_INSTALL_LAYOUT is system or package, not ${MACPAINT_INSTALL_LAYOUT}")
endif()
if(WIN32)
  set(MACPAINT_STANDIN_LIBDIR ${MACPAINT_STANDIN_DIR}/bin)
  set(MACPAINT_MODULE_DIR bin)
else()
  set(MACPAINT_STANDIN_LIBDIR ${MACPAINT_STANDIN_DIR}/lib)
  set(MACPAINT_MODULE_DIR lib)
endif()
# The stand-ins' libraries come with every host of the project, which loads
# them for the module; else, and their headers always, only when asked for.
set(standin_libraries_component ${MACPAINT_STANDIN_COMPONENT})
set(standin_libraries_extras ${standin_extras})
if(MACPAINT_INSTALL_LAYOUT STREQUAL "system" AND (MACPAINT_SAMPLEHOST OR MACPAINT_GDK_PIXBUF OR MACPAINT_PILLOW))
  set(standin_libraries_component Unspecified)
  set(standin_libraries_extras)
endif()

# Strips a binary target in the install, after its own install(TARGETS);
# with DEBUG, its debug information goes beside it in FILE.debug.
function(macpaint_install_stripped target destination)
  set(debug OFF)
  if(ARGN STREQUAL "DEBUG")
    set(debug ON)
  endif()
  install(CODE "
    set(OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(INSTALLED \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    set(DEBUG ${debug})
    include(\"${PROJECT_SOURCE_DIR}/cmake/strip_installed.cmake\")")
endfunction()

install(TARGETS macpaint
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
macpaint_install_stripped(macpaint ${MACPAINT_MODULE_DIR} DEBUG)
# The checked module, for a host's own tests: loaded in place of the module,
# it reports each misuse of the host's (INTEGRATING.md, "Checking your host").
if(TARGET macpaint_checked)
  install(TARGETS macpaint_checked
    RUNTIME DESTINATION bin
    LIBRARY DESTINATION lib)
  macpaint_install_stripped(macpaint_checked ${MACPAINT_MODULE_DIR} DEBUG)
endif()
install(FILES ${MACPAINT_PUBLIC_HEADERS} DESTINATION include/macpaint)
# The finder, which a host links to find the picture in a file.
install(TARGETS macpaint_finder
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
macpaint_install_stripped(macpaint_finder ${MACPAINT_MODULE_DIR})
install(FILES examples/host_example.c DESTINATION ${MACPAINT_EXAMPLES_DIR})
install(FILES INTEGRATING.md LICENSE NEWS.md SECURITY.md DESTINATION ${MACPAINT_DOC_DIR})
# Committed, not drawn at build time, so that a release needs no Python.
install(FILES examples/sample.mac DESTINATION share/macpaint)
if(WIN32)
  set(MACPAINT_PACKAGE_MODULE "bin/macpaint.dll")
  file(READ ${PROJECT_SOURCE_DIR}/cmake/package-try-it-win64.md.in MACPAINT_PACKAGE_TRY_IT)
else()
  set(MACPAINT_PACKAGE_MODULE "lib/libmacpaint.so.1")
  file(READ ${PROJECT_SOURCE_DIR}/cmake/package-try-it-linux.md.in MACPAINT_PACKAGE_TRY_IT)
endif()
configure_file(cmake/package-README.md.in package-README.md @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package-README.md DESTINATION ${MACPAINT_DOC_DIR} RENAME README.md)
if(WIN32 AND MACPAINT_MSVC_IMPORT_LIBRARY)
  install(FILES ${MACPAINT_DEF_FILE} ${MACPAINT_MSVC_IMPORT_LIBRARY} DESTINATION lib)
endif()
if(WIN32 AND MACPAINT_MSVC_IMPORT_LIBRARY_macpaint_finder)
  install(FILES ${MACPAINT_DEF_FILE_macpaint_finder} ${MACPAINT_MSVC_IMPORT_LIBRARY_macpaint_finder}
    DESTINATION lib)
endif()
# lld writes NAME.pdb beside NAME.dll, and the DLL names it by that file name
# alone, so a debugger finds it beside the DLL wherever the package lies.
if(WIN32 AND MACPAINT_CODEVIEW)
  install(FILES $<TARGET_FILE_DIR:macpaint>/macpaint.pdb $<TARGET_FILE_DIR:macpaint_finder>/macpaint_finder.pdb
    DESTINATION bin)
  if(TARGET macpaint_checked)
    install(FILES $<TARGET_FILE_DIR:macpaint_checked>/macpaint-checked.pdb DESTINATION bin)
  endif()
endif()

# The CMake package and the pkg-config file name the files relative to their
# own place, so that an unpacked package works wherever it lies.
if(WIN32)
  set(MACPAINT_CONFIG_FILES
    "    IMPORTED_LOCATION \"\${_macpaint_prefix}/bin/macpaint.dll\"\n"
    "    IMPORTED_IMPLIB \"\${_macpaint_prefix}/lib/macpaint.\${_macpaint_implib}\"")
  set(MACPAINT_CONFIG_STANDIN_FILES
    "      IMPORTED_LOCATION \"\${_macpaint_prefix}/${MACPAINT_STANDIN_DIR}/bin/\${_macpaint_standin}.dll\"\n"
    "      IMPORTED_IMPLIB \"\${_macpaint_prefix}/${MACPAINT_STANDIN_DIR}/lib/\${_macpaint_standin}.dll.a\"")
  set(MACPAINT_CONFIG_FINDER_FILES
    "    IMPORTED_LOCATION \"\${_macpaint_prefix}/bin/macpaint_finder.dll\"\n"
    "    IMPORTED_IMPLIB \"\${_macpaint_prefix}/lib/macpaint_finder.\${_macpaint_implib}\"")
  set(MACPAINT_CONFIG_LINK_NOTE " (through its import library)")
else()
  set(MACPAINT_CONFIG_FILES
    "    IMPORTED_LOCATION \"\${_macpaint_prefix}/lib/libmacpaint.so.${MACPAINT_SOVERSION}\"\n"
    "    IMPORTED_SONAME libmacpaint.so.${MACPAINT_SOVERSION}")
  set(MACPAINT_CONFIG_STANDIN_FILES
    "      IMPORTED_LOCATION \"\${_macpaint_prefix}/${MACPAINT_STANDIN_DIR}/lib/lib\${_macpaint_standin}.so\"\n"
    "      IMPORTED_SONAME lib\${_macpaint_standin}.so")
  set(MACPAINT_CONFIG_FINDER_FILES
    "    IMPORTED_LOCATION \"\${_macpaint_prefix}/lib/libmacpaint_finder.so.${MPF_SOVERSION}\"\n"
    "    IMPORTED_SONAME libmacpaint_finder.so.${MPF_SOVERSION}")
  set(MACPAINT_CONFIG_LINK_NOTE "")
endif()
string(CONCAT MACPAINT_CONFIG_FILES ${MACPAINT_CONFIG_FILES})
string(CONCAT MACPAINT_CONFIG_STANDIN_FILES ${MACPAINT_CONFIG_STANDIN_FILES})
string(CONCAT MACPAINT_CONFIG_FINDER_FILES ${MACPAINT_CONFIG_FINDER_FILES})
configure_file(cmake/MacPaintReaderConfig.cmake.in MacPaintReaderConfig.cmake @ONLY)
write_basic_package_version_file(MacPaintReaderConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/MacPaintReaderConfig.cmake
  ${PROJECT_BINARY_DIR}/MacPaintReaderConfigVersion.cmake
  DESTINATION lib/cmake/MacPaintReader)
configure_file(cmake/macpaint.pc.in macpaint.pc @ONLY)
configure_file(cmake/macpaint-finder.pc.in macpaint-finder.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/macpaint.pc ${PROJECT_BINARY_DIR}/macpaint-finder.pc DESTINATION lib/pkgconfig)

if(TARGET macpaint_wic)
  install(TARGETS macpaint_wic LIBRARY DESTINATION bin)
  macpaint_install_stripped(macpaint_wic bin)
endif()
if(TARGET mpconvert)
  install(TARGETS mpconvert RUNTIME DESTINATION bin)
  macpaint_install_stripped(mpconvert bin)
endif()

install(TARGETS optlib hostkit
  RUNTIME DESTINATION ${MACPAINT_STANDIN_LIBDIR} COMPONENT ${standin_libraries_component} ${standin_libraries_extras}
  LIBRARY DESTINATION ${MACPAINT_STANDIN_LIBDIR} COMPONENT ${standin_libraries_component} ${standin_libraries_extras}
  ARCHIVE DESTINATION ${MACPAINT_STANDIN_DIR}/lib COMPONENT ${standin_libraries_component} ${standin_libraries_extras})
foreach(standin optlib hostkit)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MACPAINT_STANDIN_LIBDIR}/$<TARGET_FILE_NAME:${standin}>\")
      set(OBJCOPY \"${CMAKE_OBJCOPY}\")
      set(INSTALLED \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MACPAINT_STANDIN_LIBDIR}/$<TARGET_FILE_NAME:${standin}>\")
      set(DEBUG OFF)
      include(\"${PROJECT_SOURCE_DIR}/cmake/strip_installed.cmake\")
    endif()" COMPONENT ${standin_libraries_component} ${standin_libraries_extras})
endforeach()
install(FILES standin/optlib/optlib_standin.h standin/hostkit/hostkit_standin.h host/host_libraries.h
  DESTINATION ${MACPAINT_STANDIN_DIR}/include COMPONENT ${MACPAINT_STANDIN_COMPONENT} ${standin_extras})
file(WRITE ${CMAKE_BINARY_DIR}/standin-README.txt
  "Stand-ins for the host's own optlib and hostkit libraries, for running the\n"
  "module and mpconvert without a host. They are not part of the module: a host\n"
  "ships its own optlib and hostkit, and never these.\n"
  "\n"
  "Both are safe to call from many threads at once, as the host's own must be.\n"
  "The CMake package names them MacPaintReader::standin_optlib and\n"
  "MacPaintReader::standin_hostkit; their control calls are in include/.\n")
install(FILES ${CMAKE_BINARY_DIR}/standin-README.txt DESTINATION ${MACPAINT_STANDIN_DIR} RENAME README.txt
  COMPONENT ${MACPAINT_STANDIN_COMPONENT} ${standin_extras})
