// Stands in for Windows PowerShell in the runner's tests (there is none under Wine here).
// Started as the runner starts PowerShell; told by the environment what to do:
//   TESSARON_STANDIN_LOG   file name stem: ".cmd" receives the command line and ".cwd" the
//                          current directory (UTF-16 LE), ".script" the script file's bytes
//   TESSARON_STANDIN_MODE  "exit0", "exit1" (a failed download), "unconfigured" (a build
//                          without digests, also exit 1), "wait-cancel", or "wait": until
//                          "cancel" appears (exit 2) or the file TESSARON_STANDIN_GO does (as exit0)
//   TESSARON_STANDIN_ROOT  for exit0: where to write the files of a prepared portable root
//                          (environment references such as %LOCALAPPDATA% are expanded)
//   TESSARON_STANDIN_WINDHAWK  optional: a program copied into that root as windhawk.exe
// Not a product file.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "tray/appearance/tests/wine_test_support.h"

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768] = {};
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

bool write_bytes(const std::wstring& path, const void* data, DWORD size) {
  return tessaron::appearance::testing::write_file_bytes(path, std::string(static_cast<const char*>(data), size));
}

// UTF-16 LE with a byte order mark, as the setup script writes every .ini file.
bool write_ini(const std::wstring& path, const std::wstring& text) {
  std::wstring all = L"\xFEFF" + text;
  return write_bytes(path, all.data(), static_cast<DWORD>(all.size() * sizeof(wchar_t)));
}

void make_root(const std::wstring& pattern) {
  wchar_t expanded[MAX_PATH] = {};
  ExpandEnvironmentStringsW(pattern.c_str(), expanded, MAX_PATH);
  const std::wstring root = expanded;
  const std::wstring mods = root + L"\\AppData\\Engine\\Mods";
  SHCreateDirectoryExW(nullptr, (mods + L"\\64").c_str(), nullptr);
  const std::wstring windhawk = env(L"TESSARON_STANDIN_WINDHAWK");
  if (windhawk.empty() || !CopyFileW(windhawk.c_str(), (root + L"\\windhawk.exe").c_str(), FALSE)) {
    write_bytes(root + L"\\windhawk.exe", "MZ", 2);
  }
  write_ini(root + L"\\windhawk.ini", L"[Storage]\r\nPortable=1\r\n");
  write_ini(root + L"\\AppData\\tessaron-profile.ini", L"[Tessaron]");
  const wchar_t* ids[] = {L"windows-11-taskbar-styler", L"windows-11-start-menu-styler", L"taskbar-multi-tray"};
  for (const wchar_t* id : ids) {
    const std::wstring dll = std::wstring(id) + L"_1.0_100001.dll";
    write_bytes(mods + L"\\64\\" + dll, "MZ", 2);
    write_ini(mods + L"\\" + id + L".ini",
              L"[Mod]\r\nLibraryFileName=" + dll + L"\r\nDisabled=1\r\nSettingsChangeTime=1700000000\r\n\r\n[Settings]\r\n");
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tessaron", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExW(key, L"AppearancePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                   static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

}  // namespace

int wmain() {
  const wchar_t* line = GetCommandLineW();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &argc);
  const std::wstring script = argv && argc > 1 ? argv[argc - 1] : L"";
  std::wstring dir = script.substr(0, script.find_last_of(L'\\'));
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);

  const std::wstring log = env(L"TESSARON_STANDIN_LOG");
  if (!log.empty()) {
    write_bytes(log + L".cmd", line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)));
    write_bytes(log + L".cwd", cwd, static_cast<DWORD>(wcslen(cwd) * sizeof(wchar_t)));
    const std::string bytes = tessaron::appearance::testing::read_file_bytes(script);
    write_bytes(log + L".script", bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  const std::wstring mode = env(L"TESSARON_STANDIN_MODE");
  if (mode == L"exit0") {
    const std::wstring root = env(L"TESSARON_STANDIN_ROOT");
    if (!root.empty()) make_root(root);
    return 0;
  }
  if (mode == L"exit1" || mode == L"unconfigured") {
    const std::string message = mode == L"exit1" ? "Download verification failed: https://example.invalid/x"
                                                  : "Setup not configured: https://example.invalid/x";
    write_bytes(dir + L"\\error.txt", message.data(), static_cast<DWORD>(message.size()));
    return 1;
  }
  if (mode == L"wait") {
    const std::wstring go = env(L"TESSARON_STANDIN_GO");
    for (;;) {
      if (GetFileAttributesW((dir + L"\\cancel").c_str()) != INVALID_FILE_ATTRIBUTES) return 2;
      if (!go.empty() && GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileW(go.c_str());
        const std::wstring root = env(L"TESSARON_STANDIN_ROOT");
        if (!root.empty()) make_root(root);
        return 0;
      }
      Sleep(25);
    }
  }
  if (mode == L"wait-cancel") {
    // A download folder of its own, removed again on the way out, as the script does.
    const std::wstring downloads = dir + L"\\0123456789abcdef0123456789abcdef";
    CreateDirectoryW(downloads.c_str(), nullptr);
    for (int i = 0; i < 600; ++i) {
      if (GetFileAttributesW((dir + L"\\cancel").c_str()) != INVALID_FILE_ATTRIBUTES) {
        RemoveDirectoryW(downloads.c_str());
        return 2;
      }
      Sleep(25);
    }
    RemoveDirectoryW(downloads.c_str());
    return 3;
  }
  return 5;
}
