#include "tray/devices/win/volume_slider.h"

#include <commctrl.h>

namespace tessaron::devices {

HWND create_volume_slider(HINSTANCE instance, shell::PopupContent& content, HWND pane, const std::wstring& text,
                          shell::ControlOwner& owner) {
  // A horizontal trackbar maps Up and Page Up to the left (quieter) unless told otherwise.
  constexpr DWORD style = WS_CHILD | WS_TABSTOP | TBS_HORZ | TBS_FIXEDLENGTH | TBS_NOTICKS | TBS_DOWNISLEFT;
  const HWND slider =
      CreateWindowExW(0, TRACKBAR_CLASSW, text.c_str(), style, 0, 0, 1, 1, pane, nullptr, instance, nullptr);
  if (!slider) return nullptr;
  content.adopt_control(slider, owner);
  SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
  SendMessageW(slider, TBM_SETPAGESIZE, 0, 5);
  return slider;
}

}  // namespace tessaron::devices
