# Tests: GoogleTest built from Debian's sources for both builds, native tests run directly,
# Windows test programs run under Wine inside a throw-away prefix in the build tree.

if(TESSARON_WINDOWS)
  find_program(TESSARON_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT TESSARON_WINE)
    find_program(TESSARON_WINE NAMES wine64 wine)
  endif()
  if(NOT TESSARON_WINE)
    message(FATAL_ERROR "wine64 not found (expected /usr/lib/wine/wine64); run scripts/setup.sh")
  endif()
  get_filename_component(_wine_dir ${TESSARON_WINE} DIRECTORY)
  find_program(TESSARON_WINESERVER NAMES wineserver64 wineserver PATHS ${_wine_dir} /usr/lib/wine)
  set(TESSARON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(TESSARON_WINE_ENV WINEPREFIX=${TESSARON_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  add_test(NAME wine_prefix
           COMMAND ${CMAKE_COMMAND} -DWINE=${TESSARON_WINE} -DWINESERVER=${TESSARON_WINESERVER}
                   -DPREFIX=${TESSARON_WINEPREFIX} -P ${CMAKE_SOURCE_DIR}/cmake/make_wineprefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine RUN_SERIAL ON TIMEOUT 300)
endif()

if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The ThreadSanitizer build runs only the tests labelled tsan; its build preset builds this
# target, which depends on exactly those programs, instead of the whole tree.
if(TESSARON_SANITIZE STREQUAL "thread" AND NOT TARGET tessaron_tsan_tests)
  add_custom_target(tessaron_tsan_tests)
endif()

# tessaron_test(name SOURCES ... LIBS ... [LABELS ...] [WINDOWS_ONLY] [NATIVE_ONLY] [NO_GTEST_MAIN])
# Builds a GoogleTest program and registers it: natively it runs as is, in the Windows build
# under Wine with the prefix fixture.
function(tessaron_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;NATIVE_ONLY;NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(T_WINDOWS_ONLY AND NOT TESSARON_WINDOWS)
    return()
  endif()
  if(T_NATIVE_ONLY AND TESSARON_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  tessaron_defaults(${name})
  if(TARGET tessaron_tsan_tests AND "tsan" IN_LIST T_LABELS)
    add_dependencies(tessaron_tsan_tests ${name})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gmock)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(TESSARON_WINDOWS)
    add_test(NAME ${name} COMMAND ${TESSARON_WINE} $<TARGET_FILE:${name}> ${T_ARGS}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${TESSARON_WINE_ENV}"
                         LABELS "wine;${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "native;${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
foreach(_gt gtest gtest_main gmock gmock_main)
  if(TARGET ${_gt})
    target_compile_options(${_gt} PRIVATE -w)
  endif()
endforeach()

# tessaron_fuzz_test(TARGET): the libFuzzer target described by TARGET.fuzz (see
# scripts/fuzz.sh) as the CTest test TARGET_fuzz: its crash inputs from the fixtures folder
# and its seeds replayed, then a fixed-seed run of a fixed length, so that every run does the
# same work. Native only, and only where clang is installed (scripts/setup.sh installs it).
if(NOT TESSARON_WINDOWS)
  find_program(TESSARON_CLANGXX clang++)
endif()
function(tessaron_fuzz_test target)
  if(TESSARON_WINDOWS OR NOT TESSARON_CLANGXX)
    return()
  endif()
  add_test(NAME ${target}_fuzz
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh ci ${target} ${CMAKE_BINARY_DIR}/fuzz/${target})
  set_tests_properties(${target}_fuzz PROPERTIES LABELS "native;slow;fuzz" TIMEOUT 900
                       ENVIRONMENT "TESSARON_MODELS_DIR=${TESSARON_MODELS_DIR};TESSARON_FIXTURES_DIR=${TESSARON_FIXTURES_DIR}")
endfunction()
