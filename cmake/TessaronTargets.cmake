# Compiler settings shared by every target of ours (never applied to third-party code).

set(TESSARON_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
# GCC 12 reports std::string concatenation at -O3 as overlapping or overflowing copies
# (GCC bugs 105329 and 105651); those two diagnostics say nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TESSARON_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()

function(tessaron_defaults target)
  target_compile_options(${target} PRIVATE ${TESSARON_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(TESSARON_WINDOWS)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                 _WIN32_WINNT=0x0A00 WINVER=0x0A00)
    # The DLL may rely on SSE4.2; wider vector code is chosen at run time.
    target_compile_options(${target} PRIVATE -msse4.2)
  endif()
  if(TESSARON_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${TESSARON_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${TESSARON_SANITIZE})
  endif()
endfunction()

# A static library of portable or platform code of ours.
function(tessaron_library target)
  add_library(${target} STATIC ${ARGN})
  tessaron_defaults(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# A Google Benchmark program of ours, run on demand; native only (timings on Wine say nothing).
# tessaron_bench(name SOURCES ... LIBS ...)
function(tessaron_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(TESSARON_WINDOWS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  tessaron_defaults(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
