#pragma once
// The executable's life on Windows: the start-up sequence over the real system calls.

#include <windows.h>

#include <functional>

#include "tray/shell/win/tray_parts.h"

namespace tessaron::shell {

// The elevated voice helper's entry: does its one job and returns a Windows error code.
using VoiceHelperEntry = int (*)(std::wstring_view arguments);

// Runs the process and returns its exit code. make_parts is called once, for the first
// instance only, to build the areas that fill the pages.
int run_tessaron(HINSTANCE instance, VoiceHelperEntry voice_helper, const std::function<TrayParts()>& make_parts);

}  // namespace tessaron::shell
