# The noise-reduction comparison between the processing object (under Wine) and the native
# offline tool, on the demo recording. Arguments (-D):
#   WINE, STANDIN  the Wine loader and apo_noise_reduction_test.exe
#   TOOL           the native tessaron-voice
#   RECORDER       scripts/make-demo-recording.sh
#   FIXTURES       folder for the recording and the results
#   WORDS          settings words to compare, hexadecimal, comma-separated
if(NOT EXISTS "${TOOL}")
  message("SKIPPED: no native tessaron-voice at ${TOOL}; build the native preset first "
          "(or set TESSARON_NATIVE_TOOL)")
  return()
endif()

if(NOT EXISTS "${STANDIN}")
  message(FATAL_ERROR "${STANDIN} has not been built")
endif()

if(NOT EXISTS "${FIXTURES}/noisy.wav")
  execute_process(COMMAND bash "${RECORDER}" "${FIXTURES}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making the demo recording failed (${rc}); espeak-ng and sox come from scripts/setup.sh")
  endif()
endif()

string(REPLACE "," ";" words "${WORDS}")
set(failed "")
foreach(word IN LISTS words)
  set(reference "${FIXTURES}/tessaron-voice-${word}.wav")
  execute_process(COMMAND "${TOOL}" --word ${word} --float "${FIXTURES}/noisy.wav" "${reference}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessaron-voice --word ${word} failed (${rc})")
  endif()
  # Wine sees the Unix file system as drive Z:.
  set(ENV{TESSARON_NOISY} "Z:${FIXTURES}/noisy.wav")
  set(ENV{TESSARON_REFERENCE} "Z:${reference}")
  set(ENV{TESSARON_WORD} "${word}")
  # Twice: with the worker given its time, two processes must produce the same samples.
  set(outputs "")
  foreach(run 1 2)
    set(output "${FIXTURES}/processing-object-${word}-${run}.wav")
    file(REMOVE "${output}")
    set(ENV{TESSARON_OUTPUT} "Z:${output}")
    execute_process(COMMAND "${WINE}" "${STANDIN}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${output}")
      list(APPEND failed ${word})
      break()
    endif()
    file(SHA256 "${output}" digest)
    list(APPEND outputs ${digest})
  endforeach()
  list(LENGTH outputs n)
  if(n EQUAL 2)
    list(GET outputs 0 first)
    list(GET outputs 1 second)
    if(NOT first STREQUAL second)
      message("word ${word}: two runs of the processing object gave different samples")
      list(APPEND failed ${word})
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "noise reduction differs from tessaron-voice for word(s) ${failed} "
                      "(the native tool must be built from the same tree as the DLL)")
endif()
