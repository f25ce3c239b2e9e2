# Builds the notices text that Tessaron.exe carries (RCDATA 5) and installs beside the voice
cmake_minimum_required(VERSION 3.25)
# DLL: the product's own notice, then every component NOTICE in order, then the copyright files
# of the libraries linked into the binaries, each under a rule.
#   -DPRODUCT=<file> -DVERSION=<x.y.z> -DNOTICES=<file|file|...> -DRUNTIME=<file|file|...> -DOUT=<file>
file(READ ${PRODUCT} text)
string(REPLACE "@TESSARON_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "|" ";" notices "${NOTICES}")
foreach(notice IN LISTS notices)
  if(NOT EXISTS ${notice})
    message(FATAL_ERROR "missing notice ${notice}: set TESSARON_MODELS_DIR to the folder with the models")
  endif()
  file(READ ${notice} body)
  string(APPEND text "\n==============================================================================\n\n${body}")
endforeach()
string(REPLACE "|" ";" runtime "${RUNTIME}")
foreach(notice IN LISTS runtime)
  if(NOT EXISTS ${notice})
    message(FATAL_ERROR "missing ${notice}: the copyright file of a library linked into the binaries "
                        "(installed with the MinGW-w64 toolchain by scripts/setup.sh)")
  endif()
  file(READ ${notice} body)
  string(APPEND text "\n==============================================================================\n\n${body}")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
