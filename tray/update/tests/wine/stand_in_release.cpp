// A stand-in for a new release, started by the tests instead of Tessaron.exe. Started as the
// application would start a new version ("--updated {GUID}"), it fails at once with exit code
// 3. "sleep MS" keeps it running, without a window, for MS milliseconds and then exits 0;
// "exit N" ends it with code N.

#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"sleep") == 0) {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"exit") == 0) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  return 3;
}
