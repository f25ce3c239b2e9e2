#pragma once
// Small helpers the device page's row windows share: reading and writing a control's text
// only when it changes, and whether the pointer is over a control.

#include <windows.h>

#include <string>

namespace tessaron::devices {

inline std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

inline void set_text_if_different(HWND window, const std::wstring& text) {
  if (window && window_text(window) != text) SetWindowTextW(window, text.c_str());
}

inline bool under_cursor(HWND window) {
  POINT p{};
  return GetCursorPos(&p) && WindowFromPoint(p) == window;
}

}  // namespace tessaron::devices
