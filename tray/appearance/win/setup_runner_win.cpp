#include "tray/appearance/win/setup_runner_win.h"

#include <windows.h>
#include <objbase.h>

#include <vector>

namespace tessaron::appearance {

namespace {

HANDLE handle_of(RunnerPlatform::Process process) { return reinterpret_cast<HANDLE>(process); }

}  // namespace

std::optional<std::string_view> Win32RunnerPlatform::setup_script() {
  const HMODULE exe = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(kSetupScriptResourceId), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return std::nullopt;
  const HGLOBAL loaded = LoadResource(exe, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(exe, found);
  if (!bytes || size == 0) return std::nullopt;
  return std::string_view(static_cast<const char*>(bytes), size);
}

std::optional<std::wstring> Win32RunnerPlatform::new_guid_text() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::nullopt;
  wchar_t text[40] = {};
  if (StringFromGUID2(guid, text, 40) == 0) return std::nullopt;
  return std::wstring(text);
}

std::optional<std::wstring> Win32RunnerPlatform::temp_directory() {
  // GetTempPath2W (newer systems) gives a per-user folder even to processes running as
  // SYSTEM; kernel32 is always loaded, so looking it up there loads nothing new.
  using TempPath = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto temp_path2 =
      reinterpret_cast<TempPath>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = temp_path2 ? temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return std::wstring(buffer, n);
}

std::optional<std::wstring> Win32RunnerPlatform::system_directory() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(buffer, n);
}

bool Win32RunnerPlatform::create_new_directory(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool Win32RunnerPlatform::write_file(const std::wstring& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const BOOL closed = CloseHandle(file);
  return ok && closed && written == bytes.size();
}

std::optional<std::string> Win32RunnerPlatform::read_file_head(const std::wstring& path, std::size_t max_bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(max_bytes < 4096 ? max_bytes : 4096, '\0');
  DWORD read = 0;
  const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  bytes.resize(read);
  return bytes;
}

void Win32RunnerPlatform::delete_file(const std::wstring& path) { DeleteFileW(path.c_str()); }

void Win32RunnerPlatform::remove_directory(const std::wstring& path) { RemoveDirectoryW(path.c_str()); }

RunnerPlatform::Process Win32RunnerPlatform::start_process(const std::wstring& application,
                                                           const std::wstring& command_line,
                                                           const std::wstring& current_directory) {
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      current_directory.c_str(), &startup, &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  return reinterpret_cast<Process>(info.hProcess);
}

bool Win32RunnerPlatform::wait_process(Process process, unsigned milliseconds) {
  return WaitForSingleObject(handle_of(process), milliseconds) == WAIT_OBJECT_0;
}

std::optional<unsigned> Win32RunnerPlatform::exit_code(Process process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(handle_of(process), &code)) return std::nullopt;
  return static_cast<unsigned>(code);
}

void Win32RunnerPlatform::close_process(Process process) { CloseHandle(handle_of(process)); }

}  // namespace tessaron::appearance
