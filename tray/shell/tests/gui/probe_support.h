#pragma once
// What the GUI probes share: reporting a failed check, reading a window's text as UTF-8 for
// their output, and finding a control by its id.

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

namespace detail {
struct ChildSearch {
  int id;
  HWND found;
};

inline BOOL CALLBACK find_child(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<ChildSearch*>(p);
  if (GetDlgCtrlID(w) == s->id && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}
}  // namespace detail

// A visible child window of `top`, at any depth, with the control id `id`.
inline HWND child_by_id(HWND top, int id) {
  detail::ChildSearch s{id, nullptr};
  EnumChildWindows(top, &detail::find_child, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace tessaron::probe
