// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/shell/win/run_tessaron.h"
#include "tray/update/win/update_area.h"
#include "tray/voice/win/voice_helper.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: the same executable runs elevated as the voice helper, so
  // every later load (the delay-loaded system DLLs included) searches System32 only, never the
  // executable's folder or the current directory.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return tessaron::shell::run_tessaron(instance, &tessaron::voice::run_voice_helper, [](std::wstring_view arguments) {
    // The areas, in start order (they stop in reverse): each registers its pages, controls,
    // messages and timers with the shell when the window is created.
    tessaron::shell::AreaList areas;
    auto devices = std::make_unique<tessaron::devices::DeviceArea>();
    auto gain = std::make_unique<tessaron::devices::GainArea>(*devices);
    areas.push_back(std::move(devices));
    areas.push_back(std::move(gain));
    areas.push_back(std::make_unique<tessaron::update::UpdateArea>(std::wstring(arguments)));
    return areas;
  });
}
