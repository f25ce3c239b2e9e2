#pragma once
// The four switches of the settings page: autostart (the user's Run value) and the three
// Windhawk mods in the appearance root, turned on and off through their .ini files. Also
// keeps Windhawk running while a mod needs it. The switches hold no state of their own: the
// Run value and the .ini files are the state. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::appearance {

// What the switches need of the system.
class AppearanceSystem {
 public:
  virtual ~AppearanceSystem() = default;
  virtual std::optional<std::wstring> local_app_data() = 0;
  // HKCU "Software\Tessaron" "AppearancePath"; empty when missing.
  virtual std::wstring appearance_path() = 0;
  // True for an existing file, false for a directory or nothing.
  virtual bool is_file(const std::wstring& path) = 0;
  // The private-profile functions: read with a default and a buffer of `capacity` characters.
  virtual std::wstring ini_string(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                  std::size_t capacity) = 0;
  virtual std::int64_t ini_int(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                               std::int64_t fallback) = 0;
  virtual bool ini_write(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                         std::wstring_view value) = 0;
  // The Run value "Tessaron" when it exists as a string.
  virtual std::optional<std::wstring> run_value() = 0;
  virtual bool write_run_value(std::wstring_view command) = 0;
  // Success when the value was deleted or was not there.
  virtual bool delete_run_value() = 0;
  // The full path of the running executable; empty on failure or truncation.
  virtual std::wstring module_path() = 0;
  virtual std::int64_t unix_time_now() = 0;
  // Full image paths of the running processes whose executable is named windhawk.exe.
  virtual std::vector<std::wstring> windhawk_process_images() = 0;
  // ShellExecute "open" with the parameters, working directory, hidden; true when started.
  virtual bool start_hidden(const std::wstring& file, std::wstring_view parameters, const std::wstring& directory) = 0;
  // The system's ordinal comparison ignoring case (paths, the Run value).
  virtual bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) = 0;
};

enum SwitchIndex : int { kAutostart = 0, kTransparentTaskbar = 1, kTransparentStart = 2, kTrayOnOtherScreens = 3 };
inline constexpr int kSwitchCount = 4;

struct SwitchState {
  bool available = false;
  bool on = false;
  friend bool operator==(const SwitchState&, const SwitchState&) = default;
};

// The mods behind switches 1-3.
inline constexpr std::array<std::wstring_view, 3> kModIds = {L"windows-11-taskbar-styler",
                                                             L"windows-11-start-menu-styler", L"taskbar-multi-tray"};

struct ForcedSetting {
  std::wstring_view key;
  std::wstring_view value;
};

// The taskbar styler's [Settings] values that the transparent taskbar forces, in write order.
const std::vector<ForcedSetting>& taskbar_extras();

std::wstring mod_ini_path(std::wstring_view root, int index);
std::wstring windhawk_path(std::wstring_view root);

std::wstring find_appearance_root(AppearanceSystem& system);
SwitchState read_switch(AppearanceSystem& system, std::wstring_view root, int index);
bool set_switch(AppearanceSystem& system, std::wstring_view root, int index, bool on);
bool ensure_taskbar_extras(AppearanceSystem& system, const std::wstring& ini);
bool ensure_windhawk_running(AppearanceSystem& system, std::wstring_view root);
bool is_windhawk_running(AppearanceSystem& system, std::wstring_view executable);
std::wstring autostart_command(AppearanceSystem& system);

// The settings page opens: when any of the three mod switches is on, Windhawk is made to run
// (a switch must not read "on" while nothing applies it). False only when a mod is on and
// Windhawk could not be made to run.
bool windhawk_for_settings_page(AppearanceSystem& system, std::wstring_view root);

// At window creation: Windhawk is made to run for the mods that are on, and the click-through
// follows the transparent taskbar only when that succeeded.
bool click_through_at_start(AppearanceSystem& system);

}  // namespace tessaron::appearance
