#pragma once
// The microphone key on the system: Ctrl+Alt+M registered on the application window, and the
// "MicMuteKey" setting in HKCU "Software\Tessaron".

#include <windows.h>

#include <string>

#include "tray/shell/core/mic_key.h"

namespace tessaron::shell {

class Win32MicKeys final : public MicKeyPlatform {
 public:
  explicit Win32MicKeys(HWND window, HKEY root = HKEY_CURRENT_USER, std::wstring key = std::wstring(kMicKeySettingKey))
      : window_(window), root_(root), key_(std::move(key)) {}
  bool register_key() override;
  void unregister_key() override;
  // Only a REG_DWORD of 0 or 1 is a setting; anything else reads as none (off).
  std::optional<bool> read_setting() override;
  bool write_setting(bool on) override;

 private:
  HWND window_;
  HKEY root_;
  std::wstring key_;
};

}  // namespace tessaron::shell
