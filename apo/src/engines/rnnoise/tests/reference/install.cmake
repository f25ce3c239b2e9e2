# Installs the reference's npm package, pinned by package-lock.json, into DST (once per tree).
foreach(f package.json package-lock.json run_reference.js)
  configure_file(${SRC}/${f} ${DST}/${f} COPYONLY)
endforeach()
set(_marker ${DST}/node_modules/@jitsi/rnnoise-wasm/dist/rnnoise.wasm)
if(EXISTS ${_marker})
  message(STATUS "RNNoise reference already installed in ${DST}")
  return()
endif()
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund
                WORKING_DIRECTORY ${DST} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${_marker})
  message(FATAL_ERROR "npm ci failed (${rc}) in ${DST}")
endif()
