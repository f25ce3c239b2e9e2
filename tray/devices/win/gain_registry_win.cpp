#include "tray/devices/win/gain_registry_win.h"

#include <windows.h>

namespace tessaron::devices {

GainRegistry::Read Win32GainRegistry::read(std::wstring_view id, std::uint32_t& milli_db) {
  const std::wstring name(id);
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key_path_.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr,
                                      &value, &size);
  if (status == ERROR_SUCCESS) {
    milli_db = value;
    return Read::Found;
  }
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return Read::Missing;
  return Read::Failed;
}

bool Win32GainRegistry::write(std::wstring_view id, std::uint32_t milli_db) {
  const std::wstring name(id);
  const DWORD value = milli_db;
  return RegSetKeyValueW(HKEY_CURRENT_USER, key_path_.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value)) ==
         ERROR_SUCCESS;
}

}  // namespace tessaron::devices
