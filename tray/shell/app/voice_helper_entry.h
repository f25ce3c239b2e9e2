#pragma once
// The elevated voice helper, started as "Tessaron.exe --voice ...": installs and registers
// the processing object for one microphone and returns a Windows error code.

#include <string_view>

namespace tessaron {

int run_voice_helper(std::wstring_view arguments);

}  // namespace tessaron
