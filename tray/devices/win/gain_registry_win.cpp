/*
 * Stores one number per endpoint id as a DWORD value under a single registry key, opening the key
 * anew in each call so that no handle is held between them.
 */
#include "tray/devices/win/gain_registry_win.h"

namespace tessaron::devices {

GainRegistry::Value Win32GainRegistry::read(std::wstring_view id) {
  const std::wstring name(id);
  DWORD data = 0;
  DWORD size = sizeof data;
  const LSTATUS status = RegGetValueW(root_, key_.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size);
  // The type filter makes the call fail for values other than a DWORD, which then end up as
  // Failed, distinct from a missing value or key.
  if (status == ERROR_SUCCESS && size == sizeof data) return {Outcome::Found, data};
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return {Outcome::NotFound, 0};
  return {Outcome::Failed, 0};
}

bool Win32GainRegistry::write(std::wstring_view id, std::uint32_t milli_db) {
  const std::wstring name(id);
  const DWORD data = milli_db;
  // Creates the key if it does not exist yet, so the first write needs no preparation.
  return RegSetKeyValueW(root_, key_.c_str(), name.c_str(), REG_DWORD, &data, sizeof data) == ERROR_SUCCESS;
}

bool Win32GainRegistry::erase(std::wstring_view id) {
  const std::wstring name(id);
  const LSTATUS status = RegDeleteKeyValueW(root_, key_.c_str(), name.c_str());
  // A value that is already gone counts as erased.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

}  // namespace tessaron::devices
