#include "tray/appearance/win/appearance_system_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "tray/shell/win/unique_handle.h"

namespace tessaron::appearance {

namespace {

std::optional<std::wstring> read_string_value(HKEY root, const wchar_t* path, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

std::wstring z(std::wstring_view s) { return std::wstring(s); }

}  // namespace

std::optional<std::wstring> Win32AppearanceSystem::local_app_data() {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  std::optional<std::wstring> out;
  if (SUCCEEDED(hr) && path) out = std::wstring(path);
  CoTaskMemFree(path);
  return out;
}

std::wstring Win32AppearanceSystem::appearance_path() {
  return read_string_value(HKEY_CURRENT_USER, kTessaronKeyPath, kAppearancePathValue).value_or(L"");
}

bool Win32AppearanceSystem::is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Win32AppearanceSystem::ini_string(const std::wstring& file, std::wstring_view section,
                                               std::wstring_view key, std::size_t capacity) {
  std::wstring buffer(capacity, L'\0');
  const DWORD n = GetPrivateProfileStringW(z(section).c_str(), z(key).c_str(), L"", buffer.data(),
                                           static_cast<DWORD>(capacity), file.c_str());
  buffer.resize(n);
  return buffer;
}

std::int64_t Win32AppearanceSystem::ini_int(const std::wstring& file, std::wstring_view section,
                                            std::wstring_view key, std::int64_t fallback) {
  // The profile function reads a signed 32-bit decimal, as Windhawk writes it.
  const UINT value = GetPrivateProfileIntW(z(section).c_str(), z(key).c_str(), static_cast<INT>(fallback), file.c_str());
  return static_cast<INT>(value);
}

bool Win32AppearanceSystem::ini_write(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                      std::wstring_view value) {
  return WritePrivateProfileStringW(z(section).c_str(), z(key).c_str(), z(value).c_str(), file.c_str()) != FALSE;
}

std::optional<std::wstring> Win32AppearanceSystem::run_value() {
  return read_string_value(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName);
}

bool Win32AppearanceSystem::write_run_value(std::wstring_view command) {
  const std::wstring value(command);
  return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Win32AppearanceSystem::delete_run_value() {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::wstring Win32AppearanceSystem::module_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return buffer;
}

std::int64_t Win32AppearanceSystem::unix_time_now() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
  return (ticks - kUnixEpochTicks) / 10000000;
}

std::vector<std::wstring> Win32AppearanceSystem::windhawk_process_images() {
  std::vector<std::wstring> images;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return images;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!equal_ignoring_case(entry.szExeFile, L"windhawk.exe")) continue;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) {
      image.resize(size);
      images.push_back(std::move(image));
    }
  }
  return images;
}

bool Win32AppearanceSystem::start_hidden(const std::wstring& file, std::wstring_view parameters,
                                         const std::wstring& directory) {
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), z(parameters).c_str(), directory.c_str(), SW_HIDE);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Win32AppearanceSystem::equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace tessaron::appearance
