#pragma once
// The message loop of the in-process checks: everything waiting now, or for a while.

#include <windows.h>

namespace tessaron::probe {

inline void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline void pump_for(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    pump();
    Sleep(10);
  } while (GetTickCount64() < end);
}

// Pumps until the window shows, at most about a second.
inline bool pump_until_visible(HWND window) {
  for (int i = 0; i < 100 && !IsWindowVisible(window); ++i) {
    pump();
    Sleep(10);
  }
  return IsWindowVisible(window) != FALSE;
}

}  // namespace tessaron::probe
