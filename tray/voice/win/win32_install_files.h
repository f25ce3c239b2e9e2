#pragma once
// The install folder under Program Files, as the elevated helper writes it.

#include "tray/voice/core/install_files.h"

namespace tessaron::voice {

class Win32InstallFiles final : public InstallFiles {
 public:
  FolderPath install_dir() override;
  WinError create_directory(const std::wstring& path) override;
  FolderAttributes attributes(const std::wstring& path) override;
  bool extract_resource(int resource_id, const std::wstring& target) override;
  bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) override;
};

}  // namespace tessaron::voice
