# Compiler settings shared by every target of ours (never applied to third-party code).

set(TESSARON_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)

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
