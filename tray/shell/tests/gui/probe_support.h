#pragma once
// What the GUI probes share: reporting a failed check, and reading a window's text as UTF-8
// for their output.

#include <windows.h>

#include <cstdio>
#include <string>

namespace tessaron::probe {

inline int fail(const char* what) {
  std::printf("FAIL: %s\n", what);
  return 1;
}

inline std::wstring text_of(HWND w) {
  wchar_t buf[512] = {};
  GetWindowTextW(w, buf, 512);
  return buf;
}

inline std::string utf8(const std::wstring& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace tessaron::probe
