// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/shell/app/voice_helper_entry.h"
#include "tray/shell/win/run_tessaron.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tessaron::shell::run_tessaron(instance, &tessaron::run_voice_helper, [](std::wstring_view arguments) {
    // The areas, in start order (they stop in reverse): each registers its pages, controls,
    // messages and timers with the shell when the window is created.
    (void)arguments;
    return tessaron::shell::AreaList{};
  });
}
