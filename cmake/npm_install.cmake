# Installs a test reference's npm packages, pinned by its package-lock.json, into DST once per
# build tree: copies FILES (comma-separated) from SRC, then `npm ci` unless PACKAGE is already
# installed at the version package.json asks for.
string(REPLACE "," ";" _files "${FILES}")
foreach(f IN LISTS _files)
  configure_file(${SRC}/${f} ${DST}/${f} COPYONLY)
endforeach()
set(_marker ${DST}/node_modules/${PACKAGE}/package.json)
file(READ ${SRC}/package.json _wanted)
string(REGEX MATCH "\"${PACKAGE}\": \"([^\"]+)\"" _m "${_wanted}")
set(_version ${CMAKE_MATCH_1})
if(EXISTS ${_marker})
  file(READ ${_marker} _installed)
  string(REGEX MATCH "\"version\": \"([^\"]+)\"" _m "${_installed}")
  if(CMAKE_MATCH_1 STREQUAL _version)
    message(STATUS "${PACKAGE} ${_version} already installed in ${DST}")
    return()
  endif()
endif()
# Install scripts are not run: the packages we use carry what they need (their scripts only
# fetch optional extras).
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund
                WORKING_DIRECTORY ${DST} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${_marker})
  message(FATAL_ERROR "npm ci failed (${rc}) in ${DST}")
endif()
