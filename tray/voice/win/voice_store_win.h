#pragma once
// The voice settings store and the launcher over the real system: HKLM, the settings files in
// Program Files, HKCU "Software\Tessaron\Voice", and the elevated helper.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "tray/voice/core/voice_store.h"

namespace tessaron::voice {

class Win32VoiceStore final : public VoiceStoreBackend {
 public:
  RegistryView& machine() override;
  bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) override;
  std::optional<std::uint32_t> read_user_word(std::wstring_view endpoint_id) override;
  WinError write_user_word(std::wstring_view endpoint_id, std::uint32_t word) override;
};

// Starts the helper program (this executable, helper_program.h) elevated ("runas") with the
// helper's parameters, the owner window as parent of the prompt, and waits at most 30 s for
// its exit code.
class Win32HelperLauncher final : public HelperLauncher {
 public:
  explicit Win32HelperLauncher(HWND owner) : owner_(owner) {}
  WinError run_elevated(const std::wstring& parameters) override;

 private:
  HWND owner_;
};

// The store's operations on the real system (see tray/voice/core/voice_store.h).
bool is_voice_installed(std::wstring_view endpoint_id);
bool are_enhancements_disabled(std::wstring_view endpoint_id);
bool is_settings_file_usable(std::wstring_view endpoint_id);
std::uint32_t load_voice_settings(std::wstring_view endpoint_id);
bool save_voice_settings(std::wstring_view endpoint_id, std::uint32_t word, bool installed);

// Runs on the UI thread and blocks it while the helper runs (at most 30 s). 0 on success.
WinError apply_voice_processing(HWND owner, std::wstring_view endpoint_id, std::uint32_t word, bool remove);

}  // namespace tessaron::voice
