// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/shell/app/voice_helper_entry.h"
#include "tray/shell/win/run_tessaron.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tessaron::shell::run_tessaron(instance, &tessaron::run_voice_helper, [] {
    // The areas join here as they are built: the device page, the settings, voice and gain
    // pages, and the background parts. Until then the shell runs on its own.
    return tessaron::shell::TrayParts{};
  });
}
