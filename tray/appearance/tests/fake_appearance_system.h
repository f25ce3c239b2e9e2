/*
 * Keeps in memory what the switch functions read and write, so they can run without touching the
 * real registry, disk or processes. The public fields serve both as the starting state and as the
 * record of what happened: the overrides read them, and successful writes and starts change them.
 * prepare_root fills in a complete root, and the failure fields make single operations fail.
 */
#pragma once
// An in-memory system for the switches: files, .ini values, the Run value, processes.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tray/appearance/core/switches.h"

namespace tessaron::appearance::testing {

class FakeAppearanceSystem final : public AppearanceSystem {
 public:
  using Key = std::pair<std::wstring, std::wstring>;  // section, key

  std::optional<std::wstring> local = L"C:\\Users\\u\\AppData\\Local";
  std::wstring recorded_path;
  std::set<std::wstring> files;
  // File path, then section and key, to value. Lookups are exact, so the case of paths and keys
  // must match what the code under test passes.
  std::map<std::wstring, std::map<Key, std::wstring>> ini;
  // Matched by key name alone: "Disabled" fails for every mod's file at once.
  std::set<std::wstring> failing_writes;  // keys whose writes fail
  std::optional<std::wstring> run;
  bool run_write_fails = false;
  std::wstring exe = L"C:\\Program Files\\Tessaron\\Tessaron.exe";
  std::int64_t now = 1'700'000'000;
  std::vector<std::wstring> processes;
  bool start_fails = false;
  std::vector<std::wstring> started;  // file + " " + parameters + " in " + directory
  // Refused writes are not recorded, so this shows the order of the successful ones, such as
  // forced settings before SettingsChangeTime.
  std::vector<std::wstring> writes;   // key=value, in order

  std::optional<std::wstring> local_app_data() override { return local; }
  std::wstring appearance_path() override { return recorded_path; }
  bool is_file(const std::wstring& path) override { return files.count(path) != 0; }
  std::wstring ini_string(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                          std::size_t capacity) override {
    const std::wstring* v = find(file, section, key);
    if (!v) return {};
    // One character is kept for the terminator, as in the Windows call: a capacity of 260 returns
    // at most 259 characters.
    return v->substr(0, capacity - 1);
  }
  std::int64_t ini_int(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                       std::int64_t fallback) override {
    const std::wstring* v = find(file, section, key);
    if (!v || v->empty()) return fallback;
    // Throws on text that does not begin with a number, so values read as integers must be seeded
    // as digits.
    return std::stoll(*v);
  }
  bool ini_write(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                 std::wstring_view value) override {
    // Checked before anything is stored, so a failed write leaves the old value in place.
    if (failing_writes.count(std::wstring(key))) return false;
    ini[file][{std::wstring(section), std::wstring(key)}] = value;
    writes.push_back(std::wstring(key) + L"=" + std::wstring(value));
    return true;
  }
  std::optional<std::wstring> run_value() override { return run; }
  bool write_run_value(std::wstring_view command) override {
    if (run_write_fails) return false;
    run = std::wstring(command);
    return true;
  }
  bool delete_run_value() override {
    // Clearing an absent value succeeds too, as the interface requires.
    run.reset();
    return true;
  }
  std::wstring module_path() override { return exe; }
  std::int64_t unix_time_now() override { return now; }
  std::vector<std::wstring> windhawk_process_images() override { return processes; }
  bool start_hidden(const std::wstring& file, std::wstring_view parameters, const std::wstring& directory) override {
    if (start_fails) return false;
    started.push_back(file + L" " + std::wstring(parameters) + L" in " + directory);
    // The started program now counts as running, so a second ensure_windhawk_running finds it and
    // does not start it again.
    processes.push_back(file);
    return true;
  }
  bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) override {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  }

  // Lets a test tell an absent value from an empty one, which ini_string returns alike.
  std::wstring value(const std::wstring& file, std::wstring_view section, std::wstring_view key) {
    const std::wstring* v = find(file, section, key);
    return v ? *v : L"<missing>";
  }

  // A root the setup prepared: Windhawk, its portable settings, the profile marker, and each
  // mod disabled with its DLL in place.
  void prepare_root(const std::wstring& root) {
    // The root must come without a trailing backslash: these paths add their own, while the code
    // under test adds one only if needed, and the two would differ.
    files.insert(root + L"\\windhawk.exe");
    ini[root + L"\\windhawk.ini"][{L"Storage", L"Portable"}] = L"1";
    files.insert(root + L"\\AppData\\tessaron-profile.ini");
    // Runs over the switch numbers, hence the i - 1 for kModIds.
    for (int i = 1; i <= 3; ++i) {
      const std::wstring dll = std::wstring(kModIds[i - 1]) + L"_1_100001.dll";
      ini[mod_ini_path(root, i)][{L"Mod", L"LibraryFileName"}] = dll;
      ini[mod_ini_path(root, i)][{L"Mod", L"Disabled"}] = L"1";
      // Older than the default `now`, so a settings change moves it to the clock's value.
      ini[mod_ini_path(root, i)][{L"Mod", L"SettingsChangeTime"}] = L"1600000000";
      // Without this file read_switch would report the mod as unavailable.
      files.insert(root + L"\\AppData\\Engine\\Mods\\64\\" + dll);
    }
  }

 private:
  // Folds ASCII letters only, unlike the system's comparison; other letters must match exactly.
  static wchar_t fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
  // Uses find rather than operator[], so looking up a missing value does not create it. The
  // pointer refers into the map, and a later ini_write to the same key changes what it shows.
  const std::wstring* find(const std::wstring& file, std::wstring_view section, std::wstring_view key) const {
    const auto f = ini.find(file);
    if (f == ini.end()) return nullptr;
    const auto v = f->second.find({std::wstring(section), std::wstring(key)});
    return v == f->second.end() ? nullptr : &v->second;
  }
};

}  // namespace tessaron::appearance::testing
