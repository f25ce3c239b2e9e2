# tessaron_version_resource(OUT FILENAME NAME DESCRIPTION TEXT TYPE APP|DLL): configures the
# version resource script of one binary from the project's version into the current binary
# folder and sets OUT to its path (to compile with the binary's other resources).
function(tessaron_version_resource out)
  cmake_parse_arguments(V "" "FILENAME;DESCRIPTION;TYPE" "" ${ARGN})
  set(TESSARON_VERSION_FILENAME ${V_FILENAME})
  set(TESSARON_VERSION_DESCRIPTION ${V_DESCRIPTION})
  get_filename_component(TESSARON_VERSION_INTERNAL ${V_FILENAME} NAME_WE)
  if(V_TYPE STREQUAL "DLL")
    set(TESSARON_VERSION_FILETYPE VFT_DLL)
  else()
    set(TESSARON_VERSION_FILETYPE VFT_APP)
  endif()
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${TESSARON_VERSION_INTERNAL}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${path} @ONLY)
  set(${out} ${path} PARENT_SCOPE)
endfunction()
