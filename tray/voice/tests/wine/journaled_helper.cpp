// The voice helper of the test builds. Wine has no kernel transactions, so this program runs
// the product's helper (command line, ownership checks, the files in the install folder, the
// settings file and its grant) over journaled transactions of the plain registry instead.
// TESSARON_JOURNAL_FAIL_AT=N makes the N-th registry change of the commit fail with 1359, to
// show that the change is then undone entirely.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "tray/shell/core/command_line.h"
#include "tray/voice/core/helper_command.h"
#include "tray/voice/core/journaled_registry.h"
#include "tray/voice/win/win32_install_files.h"
#include "tray/voice/win/win32_registry.h"

namespace tessaron::voice {
namespace {

constexpr WinError kInjectedFailure = 1359;  // ERROR_INTERNAL_ERROR

class Win32PlainRegistry final : public PlainRegistry {
 public:
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override {
    const std::wstring key_path(path);
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, key_rights(access), &key);
    return opened_key(status, key);
  }

  OpenedKey create_key(std::wstring_view path, KeyAccess access) override {
    const std::wstring key_path(path);
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           key_rights(access), nullptr, &key, nullptr);
    return opened_key(status, key);
  }

  WinError delete_key(std::wstring_view path) override {
    const std::wstring key_path(path);
    return static_cast<WinError>(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_WOW64_64KEY, 0));
  }

  ValueNames value_names(std::wstring_view path) override {
    ValueNames result;
    const std::wstring key_path(path);
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) {
      result.status = static_cast<WinError>(status);
      return result;
    }
    DWORD count = 0, longest = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                              nullptr, nullptr);
    for (DWORD i = 0; status == ERROR_SUCCESS && i < count; ++i) {
      std::wstring name(longest + 1, L'\0');
      DWORD length = longest + 1;
      status = RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_SUCCESS) result.names.push_back(name.substr(0, length));
    }
    RegCloseKey(key);
    result.status = static_cast<WinError>(status);
    return result;
  }
};

unsigned injected_step() {
  const char* text = std::getenv("TESSARON_JOURNAL_FAIL_AT");
  return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0u;
}

}  // namespace
}  // namespace tessaron::voice

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace tessaron;
  // As the product's entry does before anything can load a DLL.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::wstring_view arguments = shell::arguments_of(GetCommandLineW());
  if (!shell::is_voice_helper_command(arguments)) return static_cast<int>(voice::kErrorInvalidParameter);
  voice::Win32PlainRegistry plain;
  voice::FailingPlainRegistry failing(plain, voice::injected_step(), voice::kInjectedFailure);
  voice::JournaledRegistry registry(failing);
  voice::Win32InstallFiles files;
  return static_cast<int>(voice::run_voice_helper(arguments, registry, files));
}
