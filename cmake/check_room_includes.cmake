# Checks that the voice DLL's rooms depend on each other one way only: a room's own sources
# (its tests excepted, which compose rooms as the product does) may include headers of the
# rooms listed after it and of nothing else under apo/ or tray/. The shared libraries (lib/,
# common/) include nothing of either deliverable, and every room may include them. Inside
# lib/, lib/simd is the bottom: the other libraries may include it, it includes none of them.
#
#   cmake -DROOT=<source tree> -P check_room_includes.cmake
#
# A room that is not listed here fails the check too: a new room says where it stands.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the source tree to check) is not set")
endif()

# room|rooms it may include, comma-separated. Ordered from the bottom up.
set(_rules
  "lib/simd|"
  "lib|lib/simd"
  "common|"
  "apo/src/engines/rnnoise|"
  "apo/src/engines/deepfilter|"
  "apo/src/denoise|"
  "apo/src/dsp|apo/src/denoise"
  "apo/src/protection|apo/src/denoise,apo/src/engines/rnnoise,apo/src/engines/deepfilter"
  "apo/src/host|apo/src/dsp,apo/src/denoise,apo/src/protection"
  "apo/src/exports|apo/src/dsp,apo/src/denoise,apo/src/protection"
  "apo/src/dll|apo/src/host,apo/src/exports"
  "tools/tessaron-voice|apo/src/dsp,apo/src/denoise,apo/src/protection")

set(_known)
foreach(_rule IN LISTS _rules)
  string(REGEX REPLACE "\\|.*$" "" _room "${_rule}")
  list(APPEND _known ${_room})
endforeach()

# The room a path under apo/ or tray/ belongs to: the longest listed prefix, else the first
# two (apo/src/<x>: three) components, which names an unlisted room.
function(room_of path out)
  set(_best "")
  foreach(_room IN LISTS _known)
    string(LENGTH "${_room}" _len)
    string(SUBSTRING "${path}" 0 ${_len} _head)
    string(LENGTH "${_best}" _best_len)
    if(_head STREQUAL _room AND _len GREATER _best_len)
      string(SUBSTRING "${path}/" ${_len} 1 _next)
      if(_next STREQUAL "/")
        set(_best ${_room})
      endif()
    endif()
  endforeach()
  if(_best STREQUAL "")
    if(path MATCHES "^(apo/src/[^/]+)/")
      set(_best ${CMAKE_MATCH_1})
    elseif(path MATCHES "^([^/]+/[^/]+)/")
      set(_best ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

set(_faults "")
set(_checked 0)
foreach(_rule IN LISTS _rules)
  string(REGEX REPLACE "\\|.*$" "" _room "${_rule}")
  string(REGEX REPLACE "^[^|]*\\|" "" _allowed "${_rule}")
  string(REPLACE "," ";" _allowed "${_allowed}")
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${ROOT}/${_room}/*.h" "${ROOT}/${_room}/*.cpp")
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
    if(_rel MATCHES "/tests/")
      continue()
    endif()
    math(EXPR _checked "${_checked} + 1")
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(apo|tray|lib)/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _target "${_line}")
      room_of("${_target}" _target_room)
      if(_target_room STREQUAL _room)
        continue()
      endif()
      # The shared libraries are open to the deliverables' rooms.
      if(_target MATCHES "^lib/" AND NOT _room MATCHES "^lib")
        continue()
      endif()
      list(FIND _allowed "${_target_room}" _at)
      if(_at LESS 0)
        list(FIND _known "${_target_room}" _listed)
        if(_listed LESS 0)
          string(APPEND _faults "\n  ${_rel} includes ${_target}, of the unlisted room ${_target_room}")
        else()
          string(APPEND _faults "\n  ${_rel} includes ${_target}: ${_room} may not depend on ${_target_room}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# A tree without sources checks nothing: that is a wrong ROOT, not a pass.
if(_checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(_faults)
  message(FATAL_ERROR "includes against the direction of the rooms:${_faults}")
endif()
message(STATUS "${_checked} files: every include runs the rooms' way")
