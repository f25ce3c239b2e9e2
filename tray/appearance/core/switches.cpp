/*
 * Reads and changes the appearance switches through AppearanceSystem, going back to the Run value
 * and the mods' .ini files on each call instead of caching. find_appearance_root supplies the root
 * that the other calls take; an empty root makes the mod switches unavailable. read_switch is the
 * common base: set_switch checks it before and after a change, and the Windhawk functions use it
 * to decide whether a process is needed. Turning a mod on goes in order through its forced
 * settings, its Disabled flag and a running Windhawk.
 */
#include "tray/appearance/core/switches.h"

#include <algorithm>

namespace tessaron::appearance {

namespace {

constexpr std::size_t kLibraryNameChars = 260;
// Has to exceed the longest forced value, a target selector of more than 250 characters; a
// truncated read would never equal it and the setting would be rewritten on each call.
constexpr std::size_t kSettingChars = 512;

// Adds a backslash only where one is missing, so "C:\" and "x" give "C:\x"; an empty first part
// adds none.
std::wstring join(std::wstring_view a, std::wstring_view b) {
  std::wstring out(a);
  if (!out.empty() && out.back() != L'\\') out += L'\\';
  out += b;
  return out;
}

// Guards the kModIds lookup in mod_ini_path; kAutostart (0) is not a mod.
bool is_mod_index(int index) { return index >= kTransparentTaskbar && index <= kTrayOnOtherScreens; }

// Windhawk alone is not enough: it must be marked portable, where a missing value reads as 0, and
// carry the Tessaron profile file. Other Windhawk copies are thus left alone.
bool qualifies_as_root(AppearanceSystem& system, const std::wstring& root) {
  if (root.empty()) return false;
  return system.is_file(windhawk_path(root)) &&
         system.ini_int(join(root, L"windhawk.ini"), L"Storage", L"Portable", 0) == 1 &&
         system.is_file(join(root, L"AppData\\tessaron-profile.ini"));
}

bool write_disabled(AppearanceSystem& system, std::wstring_view root, int index, bool on) {
  // The stored flag is the inverse of the switch: on writes Disabled=0.
  return system.ini_write(mod_ini_path(root, index), L"Mod", L"Disabled", on ? L"0" : L"1");
}

}  // namespace

const std::vector<ForcedSetting>& taskbar_extras() {
  static const std::vector<ForcedSetting> extras = {
      {L"clickThroughTaskbar", L"0"},
      {L"controlStyles[3].target", L"Taskbar.TaskbarFrame > Grid#RootGrid > Taskbar.TaskbarBackground"},
      {L"controlStyles[3].styles[0]", L"Visibility=Collapsed"},
      {L"controlStyles[4].target",
       L"Grid#IconPanel@CommonStates > Border#BackgroundElement, Taskbar.TaskListLabeledButtonPanel@CommonStates > "
       L"Border#BackgroundElement, Taskbar.TaskListButtonPanel@CommonStates > Grid > Border#BackgroundElement, "
       L"Taskbar.TaskListButtonPanel@CommonStates > Border#BackgroundElement"},
      {L"controlStyles[4].styles[0]", L"Background@InactiveNormal=Transparent"},
      {L"controlStyles[4].styles[1]", L"Background@ActiveNormal=Transparent"},
      {L"controlStyles[4].styles[2]", L"Background@MultiWindowNormal=Transparent"},
      {L"controlStyles[4].styles[3]", L"Background@MultiWindowActive=Transparent"},
      {L"controlStyles[4].styles[4]", L"Background@InactivePointerOver=#407F7F7F"},
      {L"controlStyles[4].styles[5]", L"Background@ActivePointerOver=#407F7F7F"},
      {L"controlStyles[4].styles[6]", L"Background@MultiWindowPointerOver=#407F7F7F"},
      {L"controlStyles[4].styles[7]", L"Background@PointerOver=#407F7F7F"},
  };
  return extras;
}

// The index must be 1 to 3, since it is used unchecked: 3 picks kModIds[2] and gives
// AppData\Engine\Mods\taskbar-multi-tray.ini under the root.
std::wstring mod_ini_path(std::wstring_view root, int index) {
  return join(root, std::wstring(L"AppData\\Engine\\Mods\\") + std::wstring(kModIds[index - 1]) + L".ini");
}

std::wstring windhawk_path(std::wstring_view root) { return join(root, L"windhawk.exe"); }

std::wstring find_appearance_root(AppearanceSystem& system) {
  const auto local = system.local_app_data();
  if (!local) return {};
  const std::wstring candidates[] = {system.appearance_path(), join(*local, L"Programs\\Tessaron-Appearance"),
                                     join(*local, L"Programs\\Windhawk-Taskbar-Preview")};
  // The first match wins, so a recorded path takes precedence over the default folders; an empty
  // one fails the check and the search goes on.
  for (const std::wstring& root : candidates) {
    if (qualifies_as_root(system, root)) return root;
  }
  return {};
}

SwitchState read_switch(AppearanceSystem& system, std::wstring_view root, int index) {
  if (index == kAutostart) {
    const std::wstring command = autostart_command(system);
    if (command.empty()) return {};
    const auto value = system.run_value();
    // The whole command must match, so a Run value that points to another copy of the program or
    // has other arguments reads as available but off.
    return {true, value && system.equal_ignoring_case(*value, command)};
  }
  if (!is_mod_index(index) || root.empty()) return {};
  const std::wstring ini = mod_ini_path(root, index);
  const std::wstring library = system.ini_string(ini, L"Mod", L"LibraryFileName", kLibraryNameChars);
  // An .ini file without its 64-bit library on disk leaves the switch unavailable, whatever
  // Disabled says.
  if (library.empty() || !system.is_file(join(root, L"AppData\\Engine\\Mods\\64\\" + library))) return {};
  // A missing Disabled value defaults to 1 and reads as off.
  return {true, system.ini_int(ini, L"Mod", L"Disabled", 1) == 0};
}

// Success means that the mod's state, read back afterwards, is the requested one. Turning a mod
// off neither starts nor stops Windhawk.
bool set_switch(AppearanceSystem& system, std::wstring_view root, int index, bool on) {
  const SwitchState before = read_switch(system, root, index);
  if (!before.available) return false;
  if (index == kAutostart) {
    return on ? system.write_run_value(autostart_command(system)) : system.delete_run_value();
  }
  // Done before the flag changes, so a failure here returns with the mod's Disabled value
  // untouched.
  if (index == kTransparentTaskbar && on && !ensure_taskbar_extras(system, mod_ini_path(root, index))) return false;
  if (!write_disabled(system, root, index, on)) return false;
  if (!on) return read_switch(system, root, index).on == on;
  // Has to follow the write above: ensure_windhawk_running reads the flags from the .ini files and
  // starts nothing while all mods are off.
  if (ensure_windhawk_running(system, root)) return read_switch(system, root, index).on == on;
  // Without Windhawk the mod cannot work: leave the switch as it was.
  write_disabled(system, root, index, before.on);
  return false;
}

bool ensure_taskbar_extras(AppearanceSystem& system, const std::wstring& ini) {
  bool wrote = false;
  for (const ForcedSetting& s : taskbar_extras()) {
    // Values already in place are skipped, so a repeated call writes nothing and causes no reload.
    if (system.ini_string(ini, L"Settings", s.key, kSettingChars) == s.value) continue;
    if (!system.ini_write(ini, L"Settings", s.key, s.value)) return false;
    wrote = true;
  }
  if (!wrote) return true;
  // Windhawk reloads a mod's settings when this time moves forward, even when the clock is
  // behind the stored value.
  const std::int64_t stored = system.ini_int(ini, L"Mod", L"SettingsChangeTime", 0);
  // With 1600000000 stored and a clock at 1700000000 the clock wins; with 1800000000 stored the
  // result is 1800000001.
  const std::int64_t next = std::max(stored + 1, system.unix_time_now());
  return system.ini_write(ini, L"Mod", L"SettingsChangeTime", std::to_wstring(next));
}

bool ensure_windhawk_running(AppearanceSystem& system, std::wstring_view root) {
  if (root.empty()) return false;
  // The forced settings are restored before a launch, in case they were changed while the mod
  // stayed on.
  if (read_switch(system, root, kTransparentTaskbar).on &&
      !ensure_taskbar_extras(system, mod_ini_path(root, kTransparentTaskbar))) {
    return false;
  }
  bool needed = false;
  for (int i = kTransparentTaskbar; i <= kTrayOnOtherScreens; ++i) needed = needed || read_switch(system, root, i).on;
  // No mod on counts as success without a process.
  if (!needed) return true;
  const std::wstring exe = windhawk_path(root);
  if (is_windhawk_running(system, exe)) return true;
  return system.start_hidden(exe, L"-tray-only", std::wstring(root));
}

// Compares full paths, so a Windhawk running from another folder does not count.
bool is_windhawk_running(AppearanceSystem& system, std::wstring_view executable) {
  for (const std::wstring& image : system.windhawk_process_images()) {
    if (system.equal_ignoring_case(image, executable)) return true;
  }
  return false;
}

std::wstring autostart_command(AppearanceSystem& system) {
  const std::wstring path = system.module_path();
  // The empty result makes read_switch report autostart as unavailable, which keeps set_switch
  // from writing a Run value.
  if (path.empty()) return {};
  // Quoted: a path with spaces would otherwise split, and the switch after it would be lost.
  return L"\"" + path + L"\" --background";
}

bool windhawk_for_settings_page(AppearanceSystem& system, std::wstring_view root) {
  for (int i = kTransparentTaskbar; i <= kTrayOnOtherScreens; ++i) {
    if (read_switch(system, root, i).on) return ensure_windhawk_running(system, root);
  }
  // Also reached with an empty root, where every mod reads as off; ensure_windhawk_running would
  // return false there.
  return true;
}

bool click_through_at_start(AppearanceSystem& system) {
  const std::wstring root = find_appearance_root(system);
  if (!ensure_windhawk_running(system, root)) return false;
  // Read after the call above, which also succeeds when no mod is on; the answer is then false.
  return read_switch(system, root, kTransparentTaskbar).on;
}

}  // namespace tessaron::appearance
