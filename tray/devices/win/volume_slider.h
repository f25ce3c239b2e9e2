#pragma once
// The volume slider every row of the device page uses (a card's, a program's): one way to make
// it, so that every row gets the same style, range and page size and reads the keys alike: Up,
// Right and Page Up make it louder.

#include <windows.h>

#include <string>

#include "tray/shell/win/shell.h"

namespace tessaron::devices {

// A hidden 1 x 1 trackbar child of pane with the accessible name text, range 0..100 and page
// size 5, adopted by owner through the popup's content; null when it cannot be made.
HWND create_volume_slider(HINSTANCE instance, shell::PopupContent& content, HWND pane, const std::wstring& text,
                          shell::ControlOwner& owner);

}  // namespace tessaron::devices
