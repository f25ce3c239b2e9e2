# Delay-loaded system DLLs for Tessaron.exe.
#
# The same executable runs elevated as the voice helper, from a folder its user may be able to
# write. Windows resolves static imports before any of our code runs and, for a DLL that is not
# a KnownDLL, looks beside the executable first; so the executable imports only KnownDLLs (and
# comctl32 through the manifest's side-by-side dependency). Every other system DLL is linked
# through a delay-import library made here: its first call loads it with LoadLibrary, which by
# then searches System32 only (SetDefaultDllDirectories is the entry point's first call).
#
#   tessaron_delay_load(<target> <name>...)   e.g. tessaron_delay_load(tessaron_shell_win dwmapi)
#
# links <target> to a delay-import library of <name>.dll holding every function of MinGW's
# import library lib<name>.a, plus MinGW's delay-load helper.
if(NOT TESSARON_WINDOWS)
  function(tessaron_delay_load)
  endfunction()
  return()
endif()

function(tessaron_delay_load target)
  foreach(name IN LISTS ARGN)
    set(lib_target tessaron_delay_${name})
    if(NOT TARGET ${lib_target})
      find_library(TESSARON_IMPORT_${name} NAMES ${name} REQUIRED)
      set(out ${CMAKE_BINARY_DIR}/delayload/lib${name}_delay.a)
      add_custom_command(OUTPUT ${out}
                         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
                                 -DIMPORT_LIB=${TESSARON_IMPORT_${name}} -DDLL=${name}.dll -DOUT=${out}
                                 -P ${CMAKE_SOURCE_DIR}/cmake/make_delay_lib.cmake
                         DEPENDS ${TESSARON_IMPORT_${name}} ${CMAKE_SOURCE_DIR}/cmake/make_delay_lib.cmake
                         COMMENT "Delay-import library for ${name}.dll"
                         VERBATIM)
      add_custom_target(${lib_target}_build DEPENDS ${out})
      add_library(${lib_target} STATIC IMPORTED GLOBAL)
      set_target_properties(${lib_target} PROPERTIES IMPORTED_LOCATION ${out})
      add_dependencies(${lib_target} ${lib_target}_build)
    endif()
    target_link_libraries(${target} PUBLIC ${lib_target})
  endforeach()
  target_link_libraries(${target} PUBLIC delayimp)
endfunction()
