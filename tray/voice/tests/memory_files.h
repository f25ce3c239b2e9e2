#pragma once
// The install folder in memory: resources to extract, the files written, the settings words.
// Existing files are compared, never overwritten, as the Win32 side does.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tray/voice/core/install_files.h"

namespace tessaron::voice::testing {

class MemoryInstallFiles final : public InstallFiles {
 public:
  std::optional<std::wstring> dir = L"C:\\Program Files\\Tessaron Voice";
  WinError create_directory_error = kSuccess;  // besides "already exists"
  bool dir_created = false;
  bool dir_reparse_point = false;
  std::map<int, std::vector<std::uint8_t>> resources{{4, {'M', 'Z', 1, 2}}, {5, {'n', 'o', 't', 'e'}}};
  std::map<std::wstring, std::vector<std::uint8_t>> files;
  std::map<std::wstring, std::uint32_t> settings;  // by class tail
  bool settings_refused = false;                   // a link, extra hard links or a wrong size

  FolderPath install_dir() override {
    if (!dir) return {};
    return {kSuccess, *dir};
  }
  WinError create_directory(const std::wstring&) override {
    if (create_directory_error) return create_directory_error;
    if (dir_created) return kErrorAlreadyExists;
    dir_created = true;
    return kSuccess;
  }
  FolderAttributes attributes(const std::wstring&) override {
    if (!dir_created) return {};
    return {kSuccess, dir_reparse_point};
  }
  bool extract_resource(int resource_id, const std::wstring& target) override {
    auto resource = resources.find(resource_id);
    if (resource == resources.end() || resource->second.empty()) return false;
    auto existing = files.find(target);
    if (existing != files.end()) return existing->second == resource->second;
    files[target] = resource->second;
    return true;
  }
  bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) override {
    if (settings_refused) return false;
    auto file = settings.find(keys.class_tail_hex);
    if (access == SettingsAccess::Create) {
      settings[keys.class_tail_hex] = word;
      return true;
    }
    if (file == settings.end()) return false;
    if (access == SettingsAccess::Read)
      word = file->second;
    else
      file->second = word;
    return true;
  }
};

}  // namespace tessaron::voice::testing
