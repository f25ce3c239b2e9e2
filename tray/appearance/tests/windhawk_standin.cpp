// Stands in for Windhawk in the switch tests: appends its command line and current
// directory to the file named by TESSARON_WINDHAWK_LOG, then stays in the process list for
// a while, as a running Windhawk would. A GUI program like the real one: a console program
// started through ShellExecute would get a console host of its own, which under Wine can
// outlive it and keep the test's output open. Not a product file.

#include <windows.h>

#include <string>

#include "tray/shell/win/unique_handle.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t log[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TESSARON_WINDHAWK_LOG", log, MAX_PATH) > 0) {
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::wstring line = std::wstring(GetCommandLineW()) + L"|" + cwd + L"\n";
    const tessaron::UniqueHandle f(
        CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (f) {
      DWORD written = 0;
      WriteFile(f.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
    }
  }
  Sleep(60000);
  return 0;
}
