// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/devices/win/device_area.h"
#include "tray/shell/app/voice_helper_entry.h"
#include "tray/shell/win/run_tessaron.h"
#include "tray/update/win/update_area.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tessaron::shell::run_tessaron(instance, &tessaron::run_voice_helper, [](std::wstring_view arguments) {
    // The areas, in start order (they stop in reverse): each registers its pages, controls,
    // messages and timers with the shell when the window is created.
    tessaron::shell::AreaList areas;
    areas.push_back(std::make_unique<tessaron::devices::DeviceArea>());
    areas.push_back(std::make_unique<tessaron::update::UpdateArea>(std::wstring(arguments)));
    return areas;
  });
}
