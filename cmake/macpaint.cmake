# SPDX-License-Identifier: MIT
# Flags shared by the module's own code.

# No C++ runtime support: no exceptions, no RTTI; only the exports are
# visible; the compiler's stack guard calls the module's own handler.
set(MACPAINT_MODULE_FLAGS
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility-inlines-hidden>
  -fvisibility=hidden
  -fstack-protector-strong)

# A shared library of the build whose file name is the same on both systems
# apart from the prefix: name.dll on Windows, libname.so on Linux.
function(macpaint_name_library target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  endif()
endfunction()
