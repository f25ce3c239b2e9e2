#pragma once
// The executable's life on Windows: the start-up sequence over the real system calls.

#include <windows.h>

#include <functional>

#include "tray/shell/win/shell.h"

namespace tessaron::shell {

// The elevated voice helper's entry: does its one job and returns a Windows error code.
using VoiceHelperEntry = int (*)(std::wstring_view arguments);

// Runs the process and returns its exit code. make_areas is called once, for the first
// instance only, with the command line's arguments (the updater reads "--updated "), to
// build the areas that fill the popup and work behind it.
int run_tessaron(HINSTANCE instance, VoiceHelperEntry voice_helper,
                 const std::function<AreaList(std::wstring_view arguments)>& make_areas);

}  // namespace tessaron::shell
