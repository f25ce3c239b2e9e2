#pragma once
// Every volume slider of the popup is made here, so that all of them read the keys alike:
// Up, Right and Page Up make it louder.

#include <windows.h>

#include <string>

namespace tessaron::devices {

// A horizontal trackbar 0..100 with a page of 5, no ticks and a fixed thumb length, as a
// hidden-until-shown tab stop of parent. Null when the window cannot be made.
HWND create_volume_slider(HWND parent, HINSTANCE instance, const std::wstring& accessible_name);

}  // namespace tessaron::devices
