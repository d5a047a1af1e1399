# SPDX-License-Identifier: MIT
# Run by `cmake --install`: copies the Python package PACKAGE (a folder) to
# where PYTHON looks for packages under the install's prefix: the first of
# its site folders that lies under the prefix (on Debian, /usr gives
# lib/python3/dist-packages and /usr/local lib/python3.X/dist-packages), or
# else the prefix's purelib folder (lib/python3.X/site-packages), which the
# user puts on PYTHONPATH. (file(INSTALL) puts DESTDIR before it.)
set(find [=[
import os, site, sys, sysconfig
prefix = os.path.realpath(sys.argv[1])
for folder in site.getsitepackages():
    inside = os.path.relpath(os.path.realpath(folder), prefix)
    if not inside.startswith(os.pardir) and not inside.startswith("local" + os.sep):
        print(folder)
        break
else:
    print(sysconfig.get_path("purelib", "posix_prefix", {"base": prefix, "platbase": prefix}))
]=])
execute_process(COMMAND ${PYTHON} -c "${find}" ${CMAKE_INSTALL_PREFIX}
  OUTPUT_VARIABLE site OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL ${PACKAGE} DESTINATION "${site}"
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
