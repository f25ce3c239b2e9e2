// Entry point of Tessaron.exe.

#include <windows.h>

#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/devices/win/quick_area.h"
#include "tray/shell/win/run_tessaron.h"
#include "tray/shell/win/settings_area.h"
#include "tray/update/win/update_area.h"
#include "tray/voice/win/system_voice_store.h"
#include "tray/voice/win/voice_exports.h"
#include "tray/voice/win/voice_helper.h"
#include "tray/voice/win/voice_page_area.h"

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
    tessaron::devices::DeviceArea& device_area = *devices;
    auto gain = std::make_unique<tessaron::devices::GainArea>(*devices);
    areas.push_back(std::move(devices));
    areas.push_back(std::move(gain));
    // The icon's wheel and middle button, the microphone key, and the icon's muted state.
    areas.push_back(std::make_unique<tessaron::devices::QuickArea>());
    // The voice pages: the store over the system, the private copy of the voice DLL for the
    // check, and the selected microphone's card for the meter's mute and volume hints.
    static tessaron::voice::SystemVoiceStore voice_store;
    areas.push_back(std::make_unique<tessaron::voice::VoicePageArea>(
        voice_store, &tessaron::voice::bound_voice_exports,
        [&device_area]() -> std::optional<tessaron::voice::MicrophoneLevelState> {
          const auto row = device_area.selected_row();
          if (!row) return std::nullopt;
          return tessaron::voice::MicrophoneLevelState{row->state.muted, row->state.volumePercent};
        }));
    auto update = std::make_unique<tessaron::update::UpdateArea>(std::wstring(arguments));
    auto settings = std::make_unique<tessaron::shell::SettingsArea>();
    // The settings page's update row follows the Updater after every tick and UpdateAction.
    update->on_state([page = settings.get()](tessaron::shell::UpdateState state, int percent) {
      page->on_update_state(state, percent);
    });
    areas.push_back(std::move(update));
    areas.push_back(std::move(settings));
    return areas;
  });
}
