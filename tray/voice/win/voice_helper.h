#pragma once
// The elevated voice helper's entry ("Tessaron.exe --voice <word> <endpoint id>").

#include <string_view>

namespace tessaron::voice {

// Installs (valid word) or removes (word 0) processing for one microphone and returns the
// Windows error code the process exits with.
int run_voice_helper(std::wstring_view arguments);

}  // namespace tessaron::voice
