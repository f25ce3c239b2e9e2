#include "tray/voice/win/voice_store_win.h"

#include <shellapi.h>

#include <string>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/win/helper_program.h"
#include "tray/voice/win/settings_file.h"
#include "tray/voice/win/win32_registry.h"
#include "tray/voice/win/win_result.h"

namespace tessaron::voice {

namespace {

constexpr const wchar_t* kUserVoiceKey = L"Software\\Tessaron\\Voice";
constexpr DWORD kHelperWaitMs = 30000;

}  // namespace

RegistryView& Win32VoiceStore::machine() {
  static Win32MachineRegistry registry;  // stateless
  return registry;
}

bool Win32VoiceStore::access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) {
  return voice::access_settings_file(keys, word, access);
}

std::optional<std::uint32_t> Win32VoiceStore::read_user_word(std::wstring_view endpoint_id) {
  const std::wstring name(endpoint_id);
  DWORD word = 0;
  DWORD size = sizeof(word);
  if (RegGetValueW(HKEY_CURRENT_USER, kUserVoiceKey, name.c_str(), RRF_RT_REG_DWORD, nullptr, &word, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return word;
}

WinError Win32VoiceStore::write_user_word(std::wstring_view endpoint_id, std::uint32_t word) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kUserVoiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<WinError>(status);
  const std::wstring name(endpoint_id);
  const DWORD value = word;
  status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return static_cast<WinError>(status);
}

WinError Win32HelperLauncher::run_elevated(const std::wstring& parameters) {
  const HelperProgram program = helper_program();
  if (program.status != kSuccess) return program.status;

  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof(run);
  run.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
  run.hwnd = owner_;
  run.lpVerb = L"runas";
  run.lpFile = program.path.c_str();
  run.lpParameters = parameters.c_str();
  run.nShow = SW_HIDE;
  if (!ShellExecuteExW(&run)) return last_error_code();  // 1223 when the user declines
  UniqueHandle process(run.hProcess);
  if (!process) return kErrorGenFailure;
  // A helper that takes longer is abandoned, not killed: it may still finish its transaction.
  if (WaitForSingleObject(process.get(), kHelperWaitMs) != WAIT_OBJECT_0) return kErrorTimeout;
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) return last_error_code();
  return exit_code;
}

bool is_voice_installed(std::wstring_view endpoint_id) {
  Win32VoiceStore store;
  return is_voice_installed(store, endpoint_id);
}

bool are_enhancements_disabled(std::wstring_view endpoint_id) {
  Win32VoiceStore store;
  return are_enhancements_disabled(store, endpoint_id);
}

bool is_settings_file_usable(std::wstring_view endpoint_id) {
  Win32VoiceStore store;
  return is_settings_file_usable(store, endpoint_id);
}

std::uint32_t load_voice_settings(std::wstring_view endpoint_id) {
  Win32VoiceStore store;
  return load_voice_settings(store, endpoint_id);
}

bool save_voice_settings(std::wstring_view endpoint_id, std::uint32_t word, bool installed) {
  Win32VoiceStore store;
  return save_voice_settings(store, endpoint_id, word, installed);
}

WinError apply_voice_processing(HWND owner, std::wstring_view endpoint_id, std::uint32_t word, bool remove) {
  Win32VoiceStore store;
  Win32HelperLauncher launcher(owner);
  return apply_voice_processing(store, launcher, endpoint_id, word, remove);
}

}  // namespace tessaron::voice
