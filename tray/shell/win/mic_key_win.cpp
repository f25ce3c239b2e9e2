#include "tray/shell/win/mic_key_win.h"

namespace tessaron::shell {

bool Win32MicKeys::register_key() {
  return RegisterHotKey(window_, kMicKeyHotkeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'M') != FALSE;
}

void Win32MicKeys::unregister_key() { UnregisterHotKey(window_, kMicKeyHotkeyId); }

std::optional<bool> Win32MicKeys::read_setting() {
  DWORD data = 0;
  DWORD size = sizeof data;
  const std::wstring value(kMicKeySettingValue);
  if (RegGetValueW(root_, key_.c_str(), value.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS ||
      size != sizeof data || data > 1) {
    return std::nullopt;
  }
  return data == 1;
}

bool Win32MicKeys::write_setting(bool on) {
  const DWORD data = on ? 1 : 0;
  const std::wstring value(kMicKeySettingValue);
  return RegSetKeyValueW(root_, key_.c_str(), value.c_str(), REG_DWORD, &data, sizeof data) == ERROR_SUCCESS;
}

}  // namespace tessaron::shell
