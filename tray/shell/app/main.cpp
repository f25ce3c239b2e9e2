// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/shell/app/voice_helper_entry.h"
#include "tray/shell/win/run_tessaron.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tessaron::shell::run_tessaron(instance, &tessaron::run_voice_helper, [](std::wstring_view arguments) {
    // The areas, in start order (they stop in reverse): each registers its pages, controls,
    // messages and timers with the shell when the window is created.
    (void)arguments;
    tessaron::shell::AreaList areas;
    auto devices = std::make_unique<tessaron::devices::DeviceArea>();
    auto gain = std::make_unique<tessaron::devices::GainArea>(*devices);
    areas.push_back(std::move(devices));
    areas.push_back(std::move(gain));
    return areas;
  });
}
